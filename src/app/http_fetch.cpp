/*
 * Runs HTTP requests for the web page, limited to a list of allowed URL patterns. The registered
 * operations turn JSON into a FetchRequest and pass it to UiHttp, which keeps one Run per request
 * in runs_ and sends each redirect hop as a transfer of its own, so that the scope is checked
 * again for every target. Head, body and end come back through the Run's handlers, either gathered
 * into one answer or streamed to the window as events with flow control. mutex_ guards the map and
 * each Run's id, cancelled and failure.
 */
#include "app/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <memory>
#include <optional>

namespace melvora {
namespace {

struct UrlParts {
  std::string scheme, host, port, path;
};

// Yields nothing for a URL that libcurl rejects, including one without a scheme, since no flag
// here allows guessing it.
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
  // The default-port flag fills in the scheme's port, so an https URL with and without ":443"
  // compare as equal.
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
  // The pattern goes through the same parser as the URL, so both sides have lower-case hosts and
  // filled-in ports. "x." stands in for the star to give the parser an ordinary host and is cut
  // off again below.
  auto parsed = parse_url(scheme + "://" + (wildcard ? "x." : "") + host + "/");
  if (!parsed || u.scheme != parsed->scheme || u.port != parsed->port) return false;
  const std::string domain = wildcard ? parsed->host.substr(2) : parsed->host;
  if (!wildcard) return u.host == domain;
  return u.host.size() > domain.size() + 1 && u.host.ends_with("." + domain);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

FetchResponse from_head(const http::HttpResponse& r) {
  return FetchResponse{r.status, r.status_text, r.url, r.headers, {}};
}

// RFC 9110 token: what a method and a header name may be made of.
bool is_token(std::string_view text) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kSymbols.find(c) != std::string_view::npos;
  });
}

// Framing and routing are the host's: a page that set these could reach another virtual host
// behind an in-scope front end or smuggle a second request into the connection.
constexpr std::string_view kHostOwnedHeaders[] = {"host", "content-length", "transfer-encoding", "connection"};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Refuses when in doubt: a URL that cannot be parsed is out of scope, and an empty scope admits
// nothing.
bool url_in_scope(const std::string& url, const std::vector<std::string>& scope) {
  auto u = parse_url(url);
  if (!u) return false;
  return std::any_of(scope.begin(), scope.end(), [&](const std::string& p) { return matches(*u, p); });
}

// Two URLs that cannot be parsed are not the same origin, even when their texts are equal.
bool same_origin(const std::string& a, const std::string& b) {
  auto x = parse_url(a), y = parse_url(b);
  return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

// Builds the request for the next hop. A 303 turns every method but HEAD into a bodiless GET, 301
// and 302 do so for POST only, and 307 and 308 repeat method and body unchanged. Going from http
// to https on the same host already counts as another origin, so authorization and cookie headers
// are dropped there.
FetchRequest redirected(const FetchRequest& current, long status, const std::string& location) {
  FetchRequest next = current;
  next.url = location;
  if ((status == 303 && current.method != "HEAD") ||
      ((status == 301 || status == 302) && current.method == "POST")) {
    next.method = "GET";
    next.has_body = false;
    next.body.clear();
  }
  // As browsers do: credentials meant for one origin never travel on to another.
  if (!same_origin(current.url, location))
    std::erase_if(next.headers, [](const auto& h) { return iequals(h.first, "authorization") || iequals(h.first, "cookie"); });
  return next;
}

// State of one request across all its redirect hops. The map and the callbacks of the running
// transfer share ownership, so a Run stays valid for a late callback after finish() has taken it
// out of the map.
struct UiHttp::Run {
  std::string key;
  FetchRequest current;
  Handlers handlers;
  int hops = 0;
  bool head_sent = false;
  std::optional<std::string> redirect_to;  // set while the current hop's answer is a redirect
  long redirect_status = 0;
  // Transfer of the current hop, guarded by UiHttp::mutex_; 0 until hop() has stored the first
  // one.
  http::HttpClient::Id id = 0;
  bool cancelled = false;  // guarded by UiHttp::mutex_
  FetchLimits limits;
  size_t received = 0;                // body bytes handed on (client thread)
  // Body bytes handed on but not yet reported as consumed. Atomic because body callbacks raise it
  // while acknowledge() lowers it from elsewhere, and hold reads it without the lock.
  std::atomic<size_t> unacknowledged{0};
  std::optional<std::string> failure;  // why stop() ended it; guarded by UiHttp::mutex_
};

UiHttp::UiHttp(http::HttpClient& client, std::vector<std::string> scope,
               std::chrono::milliseconds connect_timeout, std::chrono::milliseconds total_timeout,
               size_t max_running)
    : client_(client),
      scope_(std::move(scope)),
      connect_timeout_(connect_timeout),
      total_timeout_(total_timeout),
      max_running_(max_running) {}

// A refusal here calls no handler, so the caller must report it. Once this returns success, the
// outcome arrives through on_done alone, and that may happen before the return, for instance when
// hop() finds the URL out of scope.
Status UiHttp::start(const std::string& key, FetchRequest request, Handlers handlers, FetchLimits limits) {
  auto run = std::make_shared<Run>();
  run->current = std::move(request);
  run->handlers = std::move(handlers);
  run->limits = limits;
  {
    std::lock_guard lock(mutex_);
    if (runs_.size() >= max_running_) return fail(kTooManyRequests);
    // An empty key becomes a newline and a counter, such as "\n7", so keyless requests do not
    // collide with one another and still count towards the limit. The caller never learns this key
    // and so cannot cancel such a request.
    run->key = key.empty() ? "\n" + std::to_string(next_anonymous_++) : key;
    if (!runs_.emplace(run->key, run).second) return fail("request id already in use: " + key);
  }
  hop(run);
  return {};
}

// Only marks the run and tells the client; the entry stays in the map, and its key taken, until
// on_done reaches finish(). An unknown key is ignored, since the request may just have ended.
void UiHttp::cancel(const std::string& key) {
  http::HttpClient::Id id = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(key);
    if (it == runs_.end()) return;
    it->second->cancelled = true;
    id = it->second->id;
  }
  // Called after the lock is released, because the client's callbacks take mutex_ too. With no id
  // yet, hop() does the cancelling.
  if (id) client_.cancel(id);
}

// The consumer's half of the flow control: lowers the count of outstanding bytes and wakes a
// transfer that `hold` has paused. With a window of 100 and 120 bytes outstanding, acknowledging
// 10 leaves 110 and the transfer stays paused; acknowledging 30 leaves 90 and resumes it.
void UiHttp::acknowledge(const std::string& key, size_t bytes) {
  http::HttpClient::Id id = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(key);
    if (it == runs_.end()) return;
    Run& run = *it->second;
    size_t before = run.unacknowledged.load();
    // A failed exchange reloads `before`, so the subtraction is redone on the fresh value. The min
    // stops an excessive count at zero instead of wrapping around to a huge number.
    while (!run.unacknowledged.compare_exchange_weak(before, before - std::min(before, bytes))) {
    }
    if (run.limits.window == 0 || before - std::min(before, bytes) >= run.limits.window) return;
    id = run.id;
  }
  if (id) client_.resume(id);
}

// Ends a run for a reason of our own, such as a body over the limit. The first reason wins, and
// on_done reports it in place of the client's cancellation error.
void UiHttp::stop(const std::shared_ptr<Run>& run, std::string why) {
  http::HttpClient::Id id = 0;
  {
    std::lock_guard lock(mutex_);
    if (run->failure) return;
    run->failure = std::move(why);
    run->cancelled = true;
    id = run->id;
  }
  // Without an id yet, hop() sees `cancelled` once it has one.
  if (id) client_.cancel(id);
}

size_t UiHttp::running() const {
  std::lock_guard lock(mutex_);
  return runs_.size();
}

// Takes the run out of the map before calling on_done, so the handler can start a new request
// under the same key, and runs the handler outside the lock.
void UiHttp::finish(const std::shared_ptr<Run>& run, Status status) {
  {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(run->key);
    // Comparing the pointer keeps this from removing a different run that holds the same key.
    if (it != runs_.end() && it->second == run) runs_.erase(it);
  }
  if (run->handlers.on_done) run->handlers.on_done(std::move(status));
}

// Starts one transfer and returns without waiting for it; on_done calls this again for a redirect.
// The callbacks hold a plain `this`, so the UiHttp must outlive its transfers.
void UiHttp::hop(const std::shared_ptr<Run>& run) {
  const FetchRequest& cur = run->current;
  // Checked for each hop, so a redirect from an allowed host cannot lead out of the scope.
  if (!url_in_scope(cur.url, scope_)) return finish(run, fail("url not allowed on the configured scope: " + cur.url));
  http::HttpRequest request;
  request.method = cur.method;
  request.url = cur.url;
  request.headers = cur.headers;
  if (cur.has_body) request.body = cur.body;
  request.connect_timeout = connect_timeout_;
  request.total_timeout = total_timeout_;
  run->redirect_to.reset();
  const auto id = client_.start(
      std::move(request),
      {.on_head =
           [run](const http::HttpResponse& head) {
             // The head of a redirect is kept from the caller, and so is its body below, so only
             // the final answer is seen. A redirect status without a target is passed on as an
             // ordinary answer.
             if (is_redirect(head.status) && head.redirect_url) {
               run->redirect_to = head.redirect_url;
               run->redirect_status = head.status;
               return;
             }
             run->head_sent = true;
             if (run->handlers.on_head) run->handlers.on_head(from_head(head));
           },
       .on_body =
           [this, run](std::string_view chunk) {
             if (run->redirect_to) return;
             {
               std::lock_guard lock(mutex_);
               if (run->failure) return;
             }
             run->received += chunk.size();
             // A limit of 0 means none. The chunk that crosses the limit is not handed on, and
             // neither are any that arrive before the cancel takes effect.
             if (run->limits.max_body && run->received > run->limits.max_body) return stop(run, kBodyTooLarge);
             // Counted before the handler sees the chunk: an acknowledgement that overtook this
             // line would be clamped to zero and lost, and the bytes would then stay outstanding
             // for good.
             run->unacknowledged += chunk.size();
             if (run->handlers.on_body) run->handlers.on_body(chunk);
           },
       .hold =
           [run] {
             // Holds the transfer back once a full window is outstanding. A window of 0 never
             // holds, nor does a redirect, whose dropped body nobody would acknowledge.
             return !run->redirect_to && run->limits.window && run->unacknowledged.load() >= run->limits.window;
           },
       .on_done =
           [this, run](Result<http::HttpResponse> r) {
             std::optional<std::string> failure;
             {
               std::lock_guard lock(mutex_);
               failure = run->failure;
             }
             // Also when the transfer ended before the stop reached it: what came is not the answer.
             if (failure) return finish(run, fail(*failure));
             if (!r) {
               // Passed on without the URL so that callers can still compare the error with
               // kCancelled.
               if (r.error() == http::kCancelled) return finish(run, fail(http::kCancelled));
               return finish(run, fail("error sending request for url (" + run->current.url + "): " + r.error()));
             }
             if (run->redirect_to) {
               // Ten redirects are followed; the eleventh ends the request.
               if (++run->hops > 10) return finish(run, fail("too many redirects: " + run->current.url));
               run->current = redirected(run->current, run->redirect_status, *run->redirect_to);
               {
                 std::lock_guard lock(mutex_);
                 if (run->cancelled) return finish(run, fail(http::kCancelled));
               }
               return hop(run);
             }
             // Makes sure that a successful run has delivered its head before on_done, even if the
             // client reported none separately.
             if (!run->head_sent) {
               run->head_sent = true;
               if (run->handlers.on_head) run->handlers.on_head(from_head(*r));
             }
             finish(run, {});
           }});
  bool cancel_now = false;
  {
    // A cancel that came in while the client was starting the transfer found no current id and
    // could only set the flag; it is carried out here.
    std::lock_guard lock(mutex_);
    run->id = id;
    cancel_now = run->cancelled;
  }
  if (cancel_now) client_.cancel(id);
}

// Blocks until on_done has filled the promise, so it must not be called on the thread that runs
// the client's callbacks. The wait also keeps the local UiHttp alive while its transfer needs it.
Result<FetchResponse> http_fetch(const FetchRequest& request, const std::vector<std::string>& scope,
                                 long timeout_seconds) {
  static http::HttpClient client;  // lives as long as the process
  // Connecting gets at most 10 seconds of the total: a timeout of 30 gives 10 and 30, a timeout of
  // 5 gives 5 and 5.
  UiHttp ui(client, scope, std::chrono::seconds(std::min(timeout_seconds, 10L)), std::chrono::seconds(timeout_seconds));
  std::promise<Result<FetchResponse>> promise;
  auto answer = std::make_shared<FetchResponse>();
  auto started = ui.start({}, request,
                          {.on_head = [answer](const FetchResponse& head) { *answer = head; },
                           .on_body = [answer](std::string_view chunk) { answer->body.append(chunk); },
                           .on_done = [&promise, answer](Status s) {
                             if (s) promise.set_value(std::move(*answer));
                             else promise.set_value(fail(s.error()));
                           }});
  if (!started) return fail(started.error());
  return promise.get_future().get();
}

// Checks what the page sent before any of it reaches the client. A missing method keeps the
// default of FetchRequest, and `headers` or `body` of another type is treated as absent, but one
// bad header fails the whole request.
Result<FetchRequest> fetch_request_from_json(const Json& j) {
  FetchRequest r;
  if (!j.is_object() || !j.contains("url") || !j["url"].is_string()) return fail("`url` must be a string");
  r.url = j["url"];
  if (j.contains("method") && j["method"].is_string()) r.method = j["method"];
  if (!is_token(r.method)) return fail("invalid method: " + r.method);
  if (j.contains("headers") && j["headers"].is_array()) {
    for (const auto& h : j["headers"]) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
        return fail("`headers` must be [name, value] pairs");
      const std::string name = h[0], value = h[1];
      // CR or LF would end the header line and let the value begin another. The explicit length of
      // 3 is needed to include the NUL, where the literal would otherwise stop.
      if (!is_token(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return fail("invalid header: " + name);
      for (const auto owned : kHostOwnedHeaders)
        if (iequals(name, owned)) return fail("header not allowed: " + name);
      r.headers.emplace_back(name, value);
    }
  }
  if (j.contains("body") && j["body"].is_string()) {
    auto body = base64_decode(j["body"]);
    if (!body) return fail(body.error());
    r.body = std::move(*body);
    // Kept apart from the text so that an empty body still counts as a body.
    r.has_body = true;
  }
  return r;
}

Json fetch_head_to_json(const FetchResponse& r) {
  // An array of pairs, not an object, so that repeated names such as Set-Cookie and their order
  // survive.
  Json headers = Json::array();
  for (const auto& [n, v] : r.headers) headers.push_back(Json::array({n, v}));
  return Json{{"status", r.status}, {"statusText", r.status_text}, {"url", r.url}, {"headers", headers}};
}

Json fetch_response_to_json(const FetchResponse& r) {
  Json headers = Json::array();
  for (const auto& [n, v] : r.headers) headers.push_back(Json::array({n, v}));
  return Json{{"status", r.status}, {"statusText", r.status_text}, {"url", r.url},
              {"headers", headers}, {"body", base64_encode(r.body)}};
}

// Three bytes become four characters of six bits each: "Man" is 0x4D616E, which splits into 19,
// 22, 5 and 46 and gives "TWFu". The reserve rounds up to whole groups, so 4 bytes ask for 8
// characters.
std::string base64_encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The uint8_t casts matter: a negative char would be sign-extended and overwrite the other
    // bytes' bits.
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One byte left over gives two characters and "==", two give three and "=": "M" becomes "TQ=="
  // and "Ma" becomes "TWE=".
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

// Stops at the first "=" and does not insist on padding; any other character outside the alphabet,
// line breaks included, is an error. For "TQ==" the values 19 and 16 make 12 bits, the upper 8 are
// 77, or "M", and the last 4 are dropped.
Result<std::string> base64_decode(const std::string& text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    if (ch == '=') break;
    const char* p = std::char_traits<char>::find(kAlphabet, 64, ch);
    if (!p) return fail("invalid Base64 body");
    // Old bits run off the top of acc harmlessly, as at most 12 of its low bits are ever in use.
    acc = (acc << 6) | static_cast<uint32_t>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string body_event_name(const std::string& rid) { return "http-body://" + rid; }

// Connects the page's fetch operations to `http`, which the handlers keep by reference and which
// must therefore outlive them. fetch answers once with the whole response; fetch_send answers with
// the head and streams the body as events, while fetch_read_body and fetch_cancel steer that
// stream.
void register_http_operations(Dispatcher& d, UiHttp& http, WindowEventSink to_window) {
  // Requests are keyed per window: one window can neither see nor cancel another's.
  auto key_of = [](const CallContext& ctx, const Json& args) -> std::string {
    // An empty result means no usable `rid`. fetch then runs anonymously and cannot be cancelled,
    // while the other three operations refuse the call.
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_string()) return {};
    return ctx.window + "\n" + args["rid"].get<std::string>();
  };

  d.add_deferred("host:http.fetch", [&http, key_of](const Json& args, const CallContext& ctx, Reply reply) {
    auto request = fetch_request_from_json(args);
    if (!request) return reply(fail(request.error()));
    auto answer = std::make_shared<FetchResponse>();
    auto started = http.start(key_of(ctx, args), std::move(*request),
                              {.on_head = [answer](const FetchResponse& head) { *answer = head; },
                               .on_body = [answer](std::string_view chunk) { answer->body.append(chunk); },
                               .on_done = [answer, reply](Status s) {
                                 if (s) reply(fetch_response_to_json(*answer));
                                 else reply(fail(s.error()));
                               }},
                              {.max_body = kMaxBufferedBody});
    // No handler runs after a refused start, so this is the only reply in that case.
    if (!started) reply(fail(started.error()));
  });

  d.add_deferred("host:http.fetch_send", [&http, key_of, to_window](const Json& args, const CallContext& ctx,
                                                                     Reply reply) {
    const std::string key = key_of(ctx, args);
    if (key.empty()) return reply(fail("invalid args `rid` for command `host:http.fetch_send`: expected a string"));
    auto request = fetch_request_from_json(args);
    if (!request) return reply(fail(request.error()));
    const std::string window = ctx.window;
    const std::string event = body_event_name(args["rid"].get<std::string>());
    // The page listens before it asks, so body events may follow the head's answer at once.
    auto head_sent = std::make_shared<bool>(false);
    auto started = http.start(
        key, std::move(*request),
        {.on_head =
             [reply, head_sent](const FetchResponse& head) {
               *head_sent = true;
               reply(fetch_head_to_json(head));
             },
         .on_body =
             [to_window, window, event](std::string_view chunk) {
               // Body bytes need not be valid UTF-8, which JSON strings must be, hence Base64.
               // Each chunk is encoded and padded by itself and has to be decoded by itself.
               to_window(window, event, Json{{"kind", "chunk"}, {"data", base64_encode(std::string(chunk))}});
             },
         .on_done =
             [reply, head_sent, to_window, window, event](Status s) {
               // The reply can be used only once: before the head a failure goes into it,
               // afterwards the end or the error can reach the page only as an event.
               if (!*head_sent) return reply(fail(s ? "no response" : s.error()));
               to_window(window, event, s ? Json{{"kind", "end"}} : Json{{"kind", "error"}, {"message", s.error()}});
             }},
        {.window = kStreamWindow});
    if (!started) reply(fail(started.error()));
  });

  d.add_deferred("host:http.fetch_read_body", [&http, key_of](const Json& args, const CallContext& ctx, Reply reply) {
    const std::string key = key_of(ctx, args);
    if (key.empty()) return reply(fail("invalid args `rid` for command `host:http.fetch_read_body`: expected a string"));
    // Refuses negative and fractional numbers. The count is in raw body bytes, as in on_body, not
    // in Base64 characters.
    if (!args.contains("bytes") || !args["bytes"].is_number_unsigned())
      return reply(fail("invalid args `bytes` for command `host:http.fetch_read_body`: expected a whole number"));
    http.acknowledge(key, args["bytes"].get<size_t>());
    reply(Json(nullptr));
  });

  d.add_deferred("host:http.fetch_cancel", [&http, key_of](const Json& args, const CallContext& ctx, Reply reply) {
    const std::string key = key_of(ctx, args);
    if (key.empty()) return reply(fail("invalid args `rid` for command `host:http.fetch_cancel`: expected a string"));
    // The null reply confirms only the request to cancel and also comes for an unknown `rid`; the
    // fetch reports its own end through its reply or its error event.
    http.cancel(key);
    reply(Json(nullptr));
  });
}

}  // namespace melvora
