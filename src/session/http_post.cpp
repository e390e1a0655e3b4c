/*
 * Builds a POST for http::perform and turns the raw answer into text. http_post copies its
 * arguments into the request and hands back status, Content-Type and body without judging them.
 * response_text is a separate, later step: it takes the charset from that Content-Type through
 * charset_of, then either checks the body as UTF-8 or converts it. No state is kept between calls.
 */
#include "session/http_post.h"

#include <glib.h>

#include <algorithm>

#include "core/glib_handles.h"
#include "http/http_client.h"
#include "core/utf8.h"

namespace melvora::session {
namespace {

std::string lower(std::string s) {
  // tolower is undefined for negative values, so the bytes have to pass through unsigned char.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The charset parameter of a Content-Type value, lower-cased; empty when absent.
std::string charset_of(std::string_view content_type) {
  size_t pos = content_type.find(';');
  // Visits the part after each semicolon, so the media type itself is skipped. For `text/html;
  // charset="UTF-8"` pos is 9, the trimmed part is `charset="UTF-8"` and the result is utf-8
  // without the quotes.
  while (pos != std::string_view::npos) {
    const size_t next = content_type.find(';', pos + 1);
    std::string param =
        trim(content_type.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
    const auto eq = param.find('=');
    if (eq != std::string::npos && lower(trim(param.substr(0, eq))) == "charset") {
      std::string value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return lower(value);
    }
    pos = next;
  }
  return {};
}

}  // namespace

Result<HttpResponse> http_post(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& body, std::chrono::milliseconds time_limit) {
  http::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = headers;
  request.body = body;
  request.connect_timeout = time_limit;
  request.total_timeout = time_limit;
  request.decode_content = false;
  auto answer = http::perform(request);
  // The status is not examined here, so callers must check it before they use the body.
  if (!answer) return fail(answer.error());
  HttpResponse response;
  response.status = answer->status;
  // The last Content-Type counts, as libcurl reports it.
  for (const auto& [name, value] : answer->headers)
    if (lower(name) == "content-type") response.content_type = value;
  response.body = std::move(answer->body);
  return response;
}

std::optional<std::string> response_text(const HttpResponse& response) {
  const std::string charset = charset_of(response.content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") {
    if (!is_valid_utf8(response.body)) return std::nullopt;
    return response.body;
  }
  // Passing null for the bytes read makes GLib treat an incomplete character at the end as an
  // error. `written` leaves out the terminator, and using it keeps any NUL inside the text.
  gsize written = 0;
  glib::GErrorPtr error;
  auto converted = glib::GCharPtr::adopt(
      g_convert(response.body.data(), static_cast<gssize>(response.body.size()), "UTF-8",
                charset.c_str(), nullptr, &written, error.out()));
  if (!converted) return std::nullopt;
  return std::string(converted.get(), written);
}

}  // namespace melvora::session
