/*
 * Turns raw request bytes into a callback answer without touching a socket. Bytes go through
 * RequestHead::feed until the head is complete, split_request_line takes the method and target
 * from its first line, and parse_callback_target compares the normalised path with kCallbackPath
 * before decoding the query. The response builders share http_response, so they differ only in
 * status, content type and body. Apart from RequestHead, which carries state from one feed to the
 * next, everything depends on its arguments alone.
 */
#include "auth_server/callback_http.h"

#include <vector>

#include "core/utf8.h"

namespace melvora::auth_server {
namespace {

constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// Folds only ASCII A-Z, so the result does not depend on the locale; other bytes must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Browsers and URL parsers treat "%2e" like "." in path segments.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
// Covers each mix of literal and escaped dots, because a segment is compared before any percent
// decoding.
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// The path as http://127.0.0.1 would resolve it: backslashes are slashes, dot segments removed.
std::string normalise_path(std::string_view raw) {
  // The segments below are views into this copy, so it must stay alive and unchanged until the
  // result is joined.
  std::string path(raw);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string_view> out;
  // Needs a non-empty path, since substr(1) throws on an empty one. parse_callback_target ensures
  // this by checking the first character and cutting only at a later '#' or '?'.
  std::string_view rest = std::string_view(path).substr(1);  // after the leading slash
  while (true) {
    const auto slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = last ? rest : rest.substr(0, slash);
    if (is_double_dot(segment)) {
      // Going above the root is ignored: "/../auth/callback" still gives "/auth/callback", and
      // "/auth/x/../callback" drops "x" and gives the same.
      if (!out.empty()) out.pop_back();
      // A dot segment at the very end leaves an empty segment, hence a trailing slash:
      // "/auth/callback/." becomes "/auth/callback/", which is not the callback path.
      if (last) out.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(segment);
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  std::string result;
  for (const auto& segment : out) {
    result += '/';
    result += segment;
  }
  return result.empty() ? "/" : result;
}

// Returns -1 for a non-hex character, which lets form_decode test a digit and convert it with the
// same function.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html>\n"
    "<html lang=\"tr\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Giriş Başarılı</title>\n"
    "<style>\n"
    "html,body{height:100%;margin:0}\n"
    "body{font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,Ubuntu,Cantarell,\"Noto Sans\","
    "sans-serif;background:#0a0a0a;color:#fafafa}\n"
    ".wrap{box-sizing:border-box;min-height:100%;display:flex;align-items:center;"
    "justify-content:center;text-align:center;padding:24px}\n"
    ".card{max-width:400px}\n"
    ".check{font-size:48px;line-height:1;color:#22c55e;margin-bottom:16px}\n"
    "h1{font-size:20px;font-weight:600;margin:0 0 8px}\n"
    "p{font-size:14px;opacity:0.7;margin:0}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<div class=\"wrap\"><div class=\"card\">\n"
    "<div class=\"check\">✓</div>\n"
    "<h1>Giriş başarılı</h1>\n"
    "<p>Melvora uygulamasına yönlendirildiniz. Bu sekmeyi kapatabilirsiniz.</p>\n"
    "</div></div>\n"
    "</body>\n"
    "</html>\n";

}  // namespace

bool RequestHead::feed(std::string_view bytes, std::size_t limit) {
  if (complete_) return true;
  // Counts whole chunks, including the header lines that are thrown away, so endless headers reach
  // the limit as well.
  total_ += bytes.size();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) {
      // A line may be split between two reads; its start waits here until a later feed brings the
      // newline.
      pending_.append(bytes.substr(pos));
      break;
    }
    pending_.append(bytes.substr(pos, nl - pos + 1));
    pos = nl + 1;
    if (!have_request_line_) {
      // The first line is taken as it is, even when blank, and keeps its line ending;
      // split_request_line treats that as whitespace.
      request_line_ = std::move(pending_);
      have_request_line_ = true;
    } else if (pending_ == "\n" || pending_ == "\r\n") {
      complete_ = true;
      pending_.clear();
      // Completion wins over the limit: a head that ends within this chunk is accepted even if the
      // chunk pushed the total past it.
      return true;
    }
    pending_.clear();
  }
  return total_ <= limit;
}

// An unterminated request line is kept, but a partial header line is dropped. Calling this after
// completion changes nothing.
void RequestHead::finish_at_eof() {
  if (complete_) return;
  if (!have_request_line_) request_line_ = std::move(pending_);
  pending_.clear();
  complete_ = true;
}

// "GET /auth/callback?code=a HTTP/1.1" gives "GET" and "/auth/callback?code=a"; the third word is
// never looked at.
RequestLine split_request_line(std::string_view line) {
  RequestLine out;
  std::string* words[] = {&out.method, &out.target};
  std::size_t pos = 0;
  for (std::string* word : words) {
    pos = line.find_first_not_of(kWhitespace, pos);
    if (pos == std::string_view::npos) break;
    auto end = line.find_first_of(kWhitespace, pos);
    if (end == std::string_view::npos) end = line.size();
    word->assign(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

std::optional<CallbackQuery> parse_callback_target(std::string_view target) {
  // Anything but an origin-form target ends up in the host part of the base address.
  if (target.empty() || (target[0] != '/' && target[0] != '\\')) return std::nullopt;
  // The fragment goes first, because a '?' behind '#' belongs to it: "/auth/callback#x?code=1"
  // matches with an empty query.
  const auto fragment = target.find('#');
  if (fragment != std::string_view::npos) target = target.substr(0, fragment);
  std::string_view query;
  const auto question = target.find('?');
  if (question != std::string_view::npos) {
    query = target.substr(question + 1);
    target = target.substr(0, question);
  }
  if (normalise_path(target) != kCallbackPath) return std::nullopt;
  return parse_callback_query(query);
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // Two digits make one byte: "%2B" is 2 * 16 + 11 = 43, a literal '+'. A malformed or cut-off
      // escape such as "%4" is copied unchanged.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Runs after the whole text is decoded, since one character can span several escapes, as
  // "%C3%BC" does.
  return utf8_lossy(bytes);
}

CallbackQuery parse_callback_query(std::string_view query) {
  CallbackQuery out;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (!part.empty()) {
      const auto eq = part.find('=');
      const std::string name = form_decode(part.substr(0, eq));
      std::string value =
          eq == std::string_view::npos ? std::string() : form_decode(part.substr(eq + 1));
      // An empty value never replaces an earlier one: "code=a&code=" keeps "a", while
      // "code=a&code=b" ends with "b".
      if (!value.empty()) {
        if (name == "code") out.code = std::move(value);
        else if (name == "state") out.state = std::move(value);
      }
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return out;
}

std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  out += reason;
  out += "\r\nContent-Type: ";
  out += content_type;
  // The length is in bytes, as HTTP requires, so the multi-byte characters of the success page are
  // counted correctly.
  out += "\r\nContent-Length: " + std::to_string(body.size());
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::string_view success_page() { return kSuccessPage; }

std::string success_response() {
  return http_response(200, "OK", "text/html; charset=utf-8", kSuccessPage);
}

std::string not_found_response() {
  return http_response(404, "Not Found", "text/plain; charset=utf-8", "Not Found");
}

std::string method_not_allowed_response() {
  return http_response(405, "Method Not Allowed", "text/plain; charset=utf-8",
                       "Method Not Allowed");
}

}  // namespace melvora::auth_server
