/*
 * Runs HTTP requests through libcurl, either blocking on the caller's thread or together on one
 * client thread. Both ways use an Exchange: prepare() sets up the handle, the static callbacks
 * fill in the response, and result() turns libcurl's code into a response or an error text. The
 * public methods of HttpClient put work into queues under the mutex and wake the thread. run()
 * swaps those queues out and is the only code that touches running_ and the handles in it, so
 * neither needs a lock.
 */
#include "http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>

namespace melvora::http {
namespace {

// Threads may make their first request at the same time, and curl_global_init is not thread-safe
// in every libcurl build, so call_once makes the others wait for it.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The size test comes first because std::equal reads as many characters of b as a has. The casts
// are needed since tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// `location` resolved against `base`, as a browser would; nothing when it can't be.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a URL on a handle that already holds one resolves it against the old one: base path
  // /x/y with location z gives /x/z. The flag also lets through schemes libcurl can't fetch, so a
  // caller gets to see such a redirect target.
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* out = nullptr;
  // The string belongs to libcurl's allocator, so it is copied and then released with curl_free.
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

// One request's libcurl handle and what its callbacks fill in; used by both ways of running.
struct Exchange {
  // libcurl reads the body straight from this copy, so it must stay unchanged while the transfer
  // runs.
  HttpRequest request;
  StreamHandlers handlers;
  std::function<bool()> cancelled;  // blocking requests only
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  HttpResponse response;
  // Set at the blank line that ends the first head with status 200 or above, so on_head runs at
  // most once.
  bool head_done = false;
  // Set by the callbacks when the caller cancelled. Without it, a cancel in on_write would be
  // reported as a write error.
  bool aborted = false;
  char error[CURL_ERROR_SIZE] = {};

  Exchange() = default;
  // libcurl keeps pointers to this object and to its error buffer, so it must not be copied or
  // change address.
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  // The handle goes first because it still refers to the header list.
  ~Exchange() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }

  // libcurl calls this with one complete header line at a time, not null-terminated. Returning the
  // full length tells it to go on.
  static size_t on_header(char* data, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    HttpResponse& r = x->response;
    if (line.starts_with("HTTP/")) {
      // A new head: an interim 1xx answer may have come before it.
      r.headers.clear();
      r.redirect_url.reset();
      const auto first = line.find(' ');
      // For "HTTP/1.1 404 Not Found" the first space is at 8 and the second at 12, giving status
      // 404 and text "Not Found". A line without a second space gives an empty text.
      r.status = first == std::string::npos ? 0 : std::strtol(line.c_str() + first + 1, nullptr, 10);
      const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
      r.status_text = second == std::string::npos ? "" : line.substr(second + 1);
    } else if (line.empty()) {
      // The blank line after a 1xx head is skipped, as the final head is still to come.
      // redirect_url is filled in before on_head so that the handler can already see it.
      if (r.status >= 200 && !x->head_done) {
        x->head_done = true;
        if (r.status >= 300 && r.status < 400)
          if (auto location = r.header("location")) r.redirect_url = resolve(r.url, *location);
        if (x->handlers.on_head) x->handlers.on_head(r);
      }
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // For a value of blanks only, the search returns npos and erase clears the whole string.
      value.erase(0, value.find_first_not_of(" \t"));
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      r.headers.emplace_back(line.substr(0, colon), std::move(value));
    }
    return size * n;
  }

  static size_t on_write(char* data, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    // Cancellation is tested before hold, so a cancelled request ends here instead of being
    // paused. Returning 0 for a piece that has bytes makes libcurl end the transfer.
    if (x->cancelled && x->cancelled()) {
      x->aborted = true;
      return 0;
    }
    if (x->handlers.hold && x->handlers.hold()) return CURL_WRITEFUNC_PAUSE;
    if (x->handlers.on_body)
      x->handlers.on_body(std::string_view(data, size * n));
    else
      x->response.body.append(data, size * n);
    return size * n;
  }

  // libcurl also calls this while no data arrives, so a silent server can't keep a cancelled
  // request waiting. A nonzero return ends the transfer.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* x = static_cast<Exchange*>(self);
    if (x->cancelled && x->cancelled()) {
      x->aborted = true;
      return 1;
    }
    return 0;
  }

  // libcurl copies the option strings, but not the header list, the body, the error buffer or the
  // callback pointers; these live in the Exchange and must last as long as the handle.
  Status prepare() {
    global_init_once();
    easy = curl_easy_init();
    if (!easy) return fail("HTTP istemcisi başlatılamadı");
    response.url = request.url;
    for (const auto& [name, value] : request.headers) {
      // A failed append returns null and leaves the old list intact. Keeping the old pointer until
      // then lets the destructor free it.
      curl_slist* grown = curl_slist_append(header_list, (name + ": " + value).c_str());
      if (!grown) return fail("HTTP istemcisi başlatılamadı");
      header_list = grown;
    }
    if (request.body) {
      // A body never waits for a 100-continue round trip.
      if (curl_slist* grown = curl_slist_append(header_list, "Expect:")) header_list = grown;
    }
    CURL* c = easy;
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this, libcurl may use signals for timeouts, which does not work reliably in a
    // program with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Behind a proxy, an https request first gets the proxy's answer to CONNECT: only the server's
    // own head may reach on_header, or the proxy's 200 stands in for the server's status.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // CURLOPT_CUSTOMREQUEST changes only the method word. Without NOBODY, libcurl would wait for a
    // body that a HEAD response doesn't have.
    if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (request.body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
      // The explicit size lets the body contain zero bytes; without it libcurl would measure the
      // data with strlen.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    if (request.stall_timeout.count() > 0) {
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    }
    if (request.decode_content) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (cancelled) {
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
      // Progress callbacks are off by default, so on_progress would never run without this.
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    return {};
  }

  // Cancellation is tested first, since it too arrives as an error code. The error buffer can be
  // empty on failure, and then libcurl's general text for the code is used. The response is moved
  // out, so call this once.
  Result<HttpResponse> result(CURLcode code) {
    if (aborted || code == CURLE_ABORTED_BY_CALLBACK) return fail(kCancelled);
    if (code != CURLE_OK) return fail(error[0] ? std::string(error) : curl_easy_strerror(code));
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    return std::move(response);
  }
};

Result<HttpResponse> perform(const HttpRequest& request, const std::function<bool()>& cancelled) {
  return perform(request, StreamHandlers{}, cancelled);
}

Result<HttpResponse> perform(const HttpRequest& request, StreamHandlers handlers,
                             const std::function<bool()>& cancelled) {
  Exchange x;
  x.request = request;
  x.handlers = std::move(handlers);
  x.cancelled = cancelled;
  if (auto ready = x.prepare(); !ready) return fail(ready.error());
  return x.result(curl_easy_perform(x.easy));
}

struct HttpClient::Transfer {
  Id id = 0;
  Exchange exchange;
};

HttpClient::HttpClient() {
  global_init_once();
  // The multi handle must exist before the thread starts, because run() reads it at once.
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { run(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  // The join comes before the cleanup: run() takes its handles out of the multi handle before it
  // returns, and nothing may use that handle afterwards.
  thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

HttpClient::Id HttpClient::start(HttpRequest request, StreamHandlers handlers) {
  auto t = std::make_unique<Transfer>();
  t->exchange.request = std::move(request);
  t->exchange.handlers = std::move(handlers);
  Id id;
  {
    std::lock_guard lock(mutex_);
    // The id is stored before the move empties t. Counting under the same lock keeps finish() from
    // lowering active_ before it was raised. Once the lock is released, handlers may run even
    // before start() returns.
    id = t->id = next_id_++;
    incoming_.push_back(std::move(t));
    ++active_;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  return id;
}

// Only queues the id; on_done follows later on the client thread. A transfer that completes first
// keeps its own result.
void HttpClient::cancel(Id id) {
  {
    std::lock_guard lock(mutex_);
    cancels_.push_back(id);
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpClient::resume(Id id) {
  {
    std::lock_guard lock(mutex_);
    resumes_.push_back(id);
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

Result<HttpResponse> HttpClient::fetch(HttpRequest request) {
  std::promise<Result<HttpResponse>> promise;
  auto future = promise.get_future();
  // The handler may refer to the local promise because get() blocks until it has been given a
  // value.
  start(std::move(request), {.on_done = [&promise](Result<HttpResponse> r) { promise.set_value(std::move(r)); }});
  return future.get();
}

size_t HttpClient::active() const { return active_.load(); }

void HttpClient::finish(Transfer& t, Result<HttpResponse> result) {
  --active_;  // before the handler, which may wake a waiter that asks
  if (t.exchange.handlers.on_done) t.exchange.handlers.on_done(std::move(result));
}

void HttpClient::run() {
  auto* multi = static_cast<CURLM*>(multi_);
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<Id> cancels, resumes;
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      // Swapping keeps the lock short and lets handlers run without it, so they can call start,
      // cancel or resume without a deadlock.
      incoming.swap(incoming_);
      cancels.swap(cancels_);
      resumes.swap(resumes_);
      stopping = stopping_;
    }
    // New requests are added before cancels are handled, so a request started and cancelled within
    // one pass is found and ended.
    for (auto& t : incoming) {
      if (auto ready = t->exchange.prepare(); !ready) {
        finish(*t, fail(ready.error()));
        continue;
      }
      // The pointer slot carries the id as a number, not an address; it is read back when the
      // transfer completes.
      curl_easy_setopt(t->exchange.easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(t->id));
      curl_multi_add_handle(multi, t->exchange.easy);
      // Only the unique_ptr moves. The Exchange keeps its address, which libcurl already holds.
      running_.emplace(t->id, std::move(t));
    }
    // Tested after the new requests were added, so those taken in this pass are cancelled and
    // answered too.
    if (stopping) {
      for (auto& [id, t] : running_) {
        curl_multi_remove_handle(multi, t->exchange.easy);
        finish(*t, fail(kCancelled));
      }
      running_.clear();
      return;
    }
    for (Id id : cancels) {
      auto it = running_.find(id);
      if (it == running_.end()) continue;
      curl_multi_remove_handle(multi, it->second->exchange.easy);
      // Taking the transfer out of the map first means it is no longer listed when its handler
      // runs. It is destroyed after the handler returns, with its handle already removed from the
      // multi handle.
      auto t = std::move(it->second);
      running_.erase(it);
      finish(*t, fail(kCancelled));
    }
    // On this thread only: libcurl may hand the held piece on from inside curl_easy_pause.
    for (Id id : resumes) {
      auto it = running_.find(id);
      if (it != running_.end()) curl_easy_pause(it->second->exchange.easy, CURLPAUSE_CONT);
    }
    int still = 0;
    // Does the work that is ready without waiting; the header and body callbacks run from inside
    // this call.
    curl_multi_perform(multi, &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* priv = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
      // Copied now because removing the handle invalidates msg.
      const CURLcode code = msg->data.result;
      auto it = running_.find(reinterpret_cast<Id>(priv));
      if (it == running_.end()) continue;
      curl_multi_remove_handle(multi, it->second->exchange.easy);
      auto t = std::move(it->second);
      running_.erase(it);
      finish(*t, t->exchange.result(code));
    }
    // Sleeps until there is network activity, a libcurl timeout, a wakeup or 1000 ms have passed.
    // A wakeup sent since the queues were swapped is not lost: it makes this call return at once.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace melvora::http
