#include "session/http_post.h"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/utf8.h"

namespace melvora::session {
namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct EasyCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string lower(std::string s) {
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
  global_init_once();
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return fail("could not create an HTTP handle");
  std::unique_ptr<curl_slist, SlistFree> list;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return fail("could not build the request headers");
    (void)list.release();
    list.reset(grown);
  }
  // Small bodies never need the 100-continue round trip.
  if (curl_slist* grown = curl_slist_append(list.get(), "Expect:")) {
    (void)list.release();
    list.reset(grown);
  }

  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK)
    return fail(error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
    response.content_type = type;
  return response;
}

std::optional<std::string> response_text(const HttpResponse& response) {
  const std::string charset = charset_of(response.content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") {
    if (!is_valid_utf8(response.body)) return std::nullopt;
    return response.body;
  }
  gsize written = 0;
  GError* error = nullptr;
  gchar* converted = g_convert(response.body.data(), static_cast<gssize>(response.body.size()),
                               "UTF-8", charset.c_str(), nullptr, &written, &error);
  if (!converted) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  std::string text(converted, written);
  g_free(converted);
  return text;
}

}  // namespace melvora::session
