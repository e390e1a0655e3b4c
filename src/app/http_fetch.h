#pragma once
// The UI's HTTP capability: requests are carried out by the host, only within the configured
// scope, and every redirect is checked against the same scope before it is followed.
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace melvora {

// Patterns end in "/*": "https://app.example.com/*" or "https://*.example.com/*" (sub-domains only).
bool url_in_scope(const std::string& url, const std::vector<std::string>& scope);

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // raw bytes
  bool has_body = false;
};

struct FetchResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

Result<FetchResponse> http_fetch(const FetchRequest& request, const std::vector<std::string>& scope,
                                 long timeout_seconds = 120);

// The JSON shape the page uses: headers as [[name, value], ...] and bodies in Base64.
Result<FetchRequest> fetch_request_from_json(const Json& j);
Json fetch_response_to_json(const FetchResponse& r);

std::string base64_encode(const std::string& bytes);
Result<std::string> base64_decode(const std::string& text);

}  // namespace melvora
