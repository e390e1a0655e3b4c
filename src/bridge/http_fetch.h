#pragma once
// The UI's HTTP capability: requests are carried out by the host, only within the configured
// scope, and every redirect is checked against the same scope before it is followed. Requests run
// on the shared HTTP client's own thread, never on a command pool, and can be cancelled.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/dispatcher.h"
#include "http/http_client.h"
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

// Scheme, host and port all equal.
bool same_origin(const std::string& a, const std::string& b);

// The request for the next hop of a redirect: 303 (and 301/302 after a POST) turn into a GET
// without body; a hop to another origin no longer carries `Authorization` or `Cookie`.
FetchRequest redirected(const FetchRequest& current, long status, const std::string& location);

// What one window's page may hold of the host: a whole body answered at once, body pieces handed
// on and not yet read, requests running at the same time.
inline constexpr size_t kMaxBufferedBody = 32u << 20;
inline constexpr size_t kStreamWindow = 1u << 20;
inline constexpr size_t kMaxPageRequests = 32;
inline constexpr const char* kBodyTooLarge = "Yanıt çok büyük: en fazla 32 MB bir kerede alınabilir";
inline constexpr const char* kTooManyRequests = "Aynı anda çok fazla istek var (en fazla 32); biri bitince yeniden deneyin";

struct FetchLimits {
  size_t max_body = 0;  // 0: none; a longer body ends the request with kBodyTooLarge
  // 0: none; with this many body bytes handed on and not acknowledged, the transfer waits
  // (libcurl holds it) until UiHttp::acknowledge brings them below.
  size_t window = 0;
};

// Runs the page's requests on `client`, each hop checked against the scope.
class UiHttp {
 public:
  struct Handlers {
    std::function<void(const FetchResponse& head)> on_head;  // final status and headers
    std::function<void(std::string_view chunk)> on_body;     // body pieces as they arrive
    // Exactly once, last: success, or the error text (before or after the head).
    std::function<void(Status)> on_done;
  };

  UiHttp(http::HttpClient& client, std::vector<std::string> scope,
         std::chrono::milliseconds connect_timeout = std::chrono::seconds(10),
         std::chrono::milliseconds total_timeout = std::chrono::seconds(120),
         size_t max_running = kMaxPageRequests);

  // `key` names the request for cancel(); a key still running is refused, and so is any request
  // while `max_running` run (kTooManyRequests).
  Status start(const std::string& key, FetchRequest request, Handlers handlers, FetchLimits limits = {});
  // Ends the request with http::kCancelled; unknown keys are ignored.
  void cancel(const std::string& key);
  // The receiver has taken `bytes` more of the body (see FetchLimits::window); unknown keys are ignored.
  void acknowledge(const std::string& key, size_t bytes);
  size_t running() const;

 private:
  struct Run;
  void hop(const std::shared_ptr<Run>& run);
  void finish(const std::shared_ptr<Run>& run, Status status);
  void stop(const std::shared_ptr<Run>& run, std::string why);

  http::HttpClient& client_;
  std::vector<std::string> scope_;
  std::chrono::milliseconds connect_timeout_, total_timeout_;
  size_t max_running_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Run>> runs_;
  uint64_t next_anonymous_ = 1;
};

// Blocking convenience over a process-wide client (whole body in the answer).
Result<FetchResponse> http_fetch(const FetchRequest& request, const std::vector<std::string>& scope,
                                 long timeout_seconds = 120);

// The JSON shape the page uses: headers as [[name, value], ...] and bodies in Base64.
Result<FetchRequest> fetch_request_from_json(const Json& j);
Json fetch_response_to_json(const FetchResponse& r);
Json fetch_head_to_json(const FetchResponse& r);

// Delivers one event to one window (the one that asked).
using WindowEventSink =
    std::function<void(const std::string& window, const std::string& event, const Json& payload)>;

// Event carrying the body of the streamed request `rid`: {kind:"chunk", data:<Base64>}, then
// {kind:"end"} or {kind:"error", message}.
std::string body_event_name(const std::string& rid);

// host:http.fetch (whole answer, at most kMaxBufferedBody), host:http.fetch_send (answers the head,
// streams the body to the calling window, at most kStreamWindow bytes ahead of what the page has
// acknowledged), host:http.fetch_read_body (the page acknowledges `bytes` of the body as read) and
// host:http.fetch_cancel, all keyed by the page's request id `rid`.
CommandTable http_commands(UiHttp& http, WindowEventSink to_window);

std::string base64_encode(const std::string& bytes);
Result<std::string> base64_decode(const std::string& text);

}  // namespace melvora
