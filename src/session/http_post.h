#pragma once
// One HTTP POST through the host's HTTP client, on the calling thread: no cookies, no shared
// connections.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace melvora::session {

struct HttpResponse {
  long status = 0;
  std::string content_type;  // the Content-Type header's value, empty when absent
  std::string body;          // raw bytes
};

// Fails (with libcurl's English text) when no answer arrived: no connection, name resolution,
// TLS, or the time limit for the whole exchange. Redirects are not followed.
Result<HttpResponse> http_post(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& body, std::chrono::milliseconds time_limit);

// The body as UTF-8 text, using the charset of the Content-Type (UTF-8 when none is given);
// nothing when the bytes don't decode.
std::optional<std::string> response_text(const HttpResponse& response);

}  // namespace melvora::session
