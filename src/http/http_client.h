#pragma once
// The one HTTP client of the host, over libcurl. Every request: http and https only, no signals,
// a connect and a total time limit, redirects never followed here (callers that follow them
// check each hop themselves), libcurl's error text on failure.
//
// Two ways to run a request:
// - `perform`: blocking, on the calling thread (the session's refresh, crash reports);
// - `HttpClient`: libcurl's multi interface on one dedicated thread, so that any number of
//   network waits occupy no worker of the command pools; streams the body as it arrives and
//   can be cancelled.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.h"

namespace melvora::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;  // raw bytes; sent with its length
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{120'000};  // zero: no limit
  // Ends a transfer slower than one byte per second for this long (zero: never). A slow but
  // moving download may then take as long as it needs, with total_timeout at zero.
  std::chrono::seconds stall_timeout{0};
  bool decode_content = true;  // ask for and undo gzip/deflate/br
  // A PEM file of certificates to trust instead of the system's (a private CA); empty: the system's.
  std::string ca_file;
};

struct HttpResponse {
  long status = 0;
  std::string status_text;  // reason phrase of the final status line
  std::string url;          // the URL asked for
  HeaderList headers;       // of the final response, in order, names as sent
  std::string body;         // empty when a body handler took it
  std::optional<std::string> redirect_url;  // absolute Location of a redirect, when any

  // First value of a header, names compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

// Text of a cancelled request.
inline constexpr const char* kCancelled = "İstek iptal edildi";

// Blocking request on the calling thread. `cancelled` is polled while waiting and before each
// piece of the body is handed on; returning true ends the request with kCancelled.
Result<HttpResponse> perform(const HttpRequest& request, const std::function<bool()>& cancelled = {});

// Callbacks of a streamed request. With HttpClient they run on the client's thread and must be
// quick; with `perform` they run on the calling thread.
struct StreamHandlers {
  // Status and headers of the final response, before any of its body.
  std::function<void(const HttpResponse& head)> on_head;
  // Body pieces as they arrive; without this handler the body is collected into the response.
  std::function<void(std::string_view chunk)> on_body;
  // HttpClient only: asked before each body piece when set. True holds the transfer (libcurl
  // pauses it and keeps the piece) until HttpClient::resume; the piece is then asked about again.
  std::function<bool()> hold;
  // Exactly once: the response (body empty when on_body took it) or the error text.
  std::function<void(Result<HttpResponse>)> on_done;
};

// Blocking and streamed: `handlers.on_head` and `on_body` as the response arrives (on_done is
// not used; the result is returned). A handler that wants to stop makes `cancelled` true.
Result<HttpResponse> perform(const HttpRequest& request, StreamHandlers handlers,
                             const std::function<bool()>& cancelled = {});

class HttpClient {
 public:
  using Id = uint64_t;

  HttpClient();
  // Cancels what still runs (each gets on_done with kCancelled) and joins the thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a request; safe from any thread, including from a handler of another request.
  Id start(HttpRequest request, StreamHandlers handlers);
  // Ends a running request with kCancelled; unknown or finished ids are ignored.
  void cancel(Id id);
  // Goes on with a request its `hold` handler held; unknown, finished or running ids are ignored.
  void resume(Id id);
  // Starts a request and waits for it. Never call from a handler (it runs on the client thread).
  Result<HttpResponse> fetch(HttpRequest request);

  // Requests currently running or queued (for tests and diagnostics).
  size_t active() const;

 private:
  struct Transfer;
  void run();
  void finish(Transfer& t, Result<HttpResponse> result);

  void* multi_ = nullptr;
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  std::vector<Id> cancels_;
  std::vector<Id> resumes_;
  std::map<Id, std::unique_ptr<Transfer>> running_;  // client thread only
  std::atomic<size_t> active_{0};
  Id next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace melvora::http
