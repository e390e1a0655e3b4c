#include "app/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace melvora {
namespace {

struct UrlParts {
  std::string scheme, host, port, path;
};

std::optional<UrlParts> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), curl_url_cleanup);
  if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto get = [&](CURLUPart part, unsigned flags = 0) -> std::string {
    char* v = nullptr;
    if (curl_url_get(h.get(), part, &v, flags) != CURLUE_OK || !v) return {};
    std::string s(v);
    curl_free(v);
    return s;
  };
  UrlParts p{get(CURLUPART_SCHEME), get(CURLUPART_HOST), get(CURLUPART_PORT, CURLU_DEFAULT_PORT),
             get(CURLUPART_PATH)};
  std::transform(p.host.begin(), p.host.end(), p.host.begin(), ::tolower);
  if (p.scheme.empty() || p.host.empty()) return std::nullopt;
  // Credentials in the URL would smuggle a different authority past a naive reader.
  if (!get(CURLUPART_USER).empty()) return std::nullopt;
  return p;
}

bool matches(const UrlParts& u, const std::string& pattern) {
  if (!pattern.ends_with("/*")) return false;
  const std::string origin = pattern.substr(0, pattern.size() - 2);
  const auto scheme_end = origin.find("://");
  if (scheme_end == std::string::npos) return false;
  const std::string scheme = origin.substr(0, scheme_end);
  std::string host = origin.substr(scheme_end + 3);
  const bool wildcard = host.starts_with("*.");
  if (wildcard) host = host.substr(2);
  auto parsed = parse_url(scheme + "://" + (wildcard ? "x." : "") + host + "/");
  if (!parsed || u.scheme != parsed->scheme || u.port != parsed->port) return false;
  const std::string domain = wildcard ? parsed->host.substr(2) : parsed->host;
  if (!wildcard) return u.host == domain;
  return u.host.size() > domain.size() + 1 && u.host.ends_with("." + domain);
}

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct HeaderSink {
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
};

size_t collect_header(char* data, size_t size, size_t n, void* out) {
  auto* sink = static_cast<HeaderSink*>(out);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    sink->headers.clear();  // a new response (after 100 Continue)
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    sink->status_text = second == std::string::npos ? "" : line.substr(second + 1);
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    sink->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * n;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

bool url_in_scope(const std::string& url, const std::vector<std::string>& scope) {
  auto u = parse_url(url);
  if (!u) return false;
  return std::any_of(scope.begin(), scope.end(), [&](const std::string& p) { return matches(*u, p); });
}

Result<FetchResponse> http_fetch(const FetchRequest& request, const std::vector<std::string>& scope,
                                 long timeout_seconds) {
  FetchRequest current = request;
  for (int hop = 0; hop <= 10; ++hop) {
    if (!url_in_scope(current.url, scope))
      return fail("url not allowed on the configured scope: " + current.url);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("HTTP istemcisi başlatılamadı");
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : current.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, curl_slist_free_all);
    FetchResponse response;
    HeaderSink sink;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, current.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, current.method.c_str());
    if (current.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (current.has_body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, current.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(current.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below, in scope only
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
    if (CURLcode rc = curl_easy_perform(c); rc != CURLE_OK)
      return fail(std::string("error sending request for url (") + current.url + "): " + curl_easy_strerror(rc));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.url = current.url;
    response.status_text = sink.status_text;
    response.headers = std::move(sink.headers);
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    const bool redirect = response.status == 301 || response.status == 302 || response.status == 303 ||
                          response.status == 307 || response.status == 308;
    if (!redirect || !location) return response;
    current.url = location;
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && current.method == "POST")) {
      current.method = "GET";
      current.has_body = false;
      current.body.clear();
    }
  }
  return fail("too many redirects: " + request.url);
}

Result<FetchRequest> fetch_request_from_json(const Json& j) {
  FetchRequest r;
  if (!j.is_object() || !j.contains("url") || !j["url"].is_string()) return fail("`url` must be a string");
  r.url = j["url"];
  if (j.contains("method") && j["method"].is_string()) r.method = j["method"];
  if (j.contains("headers") && j["headers"].is_array()) {
    for (const auto& h : j["headers"]) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return fail("`headers` must be [name, value] pairs");
      const std::string name = h[0], value = h[1];
      if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
        return fail("invalid header: " + name);
      r.headers.emplace_back(name, value);
    }
  }
  if (j.contains("body") && j["body"].is_string()) {
    auto body = base64_decode(j["body"]);
    if (!body) return fail(body.error());
    r.body = std::move(*body);
    r.has_body = true;
  }
  return r;
}

Json fetch_response_to_json(const FetchResponse& r) {
  Json headers = Json::array();
  for (const auto& [n, v] : r.headers) headers.push_back(Json::array({n, v}));
  return Json{{"status", r.status}, {"statusText", r.status_text}, {"url", r.url},
              {"headers", headers}, {"body", base64_encode(r.body)}};
}

std::string base64_encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Result<std::string> base64_decode(const std::string& text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    if (ch == '=') break;
    const char* p = std::char_traits<char>::find(kAlphabet, 64, ch);
    if (!p) return fail("invalid Base64 body");
    acc = (acc << 6) | static_cast<uint32_t>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace melvora
