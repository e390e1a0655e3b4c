/*
 * Tests fetching on behalf of a page, from URL scope and Base64 through single requests to the
 * operations a page calls. The plain tests call the functions directly, with HttpServer objects
 * playing the remote side where a connection is needed. The HttpOperations fixture goes through a
 * Dispatcher instead: call() returns a future for the answer, while streamed body pieces are
 * collected in events_ under a mutex. A fixture test creates its server first, passes its origin
 * to use_scope(), and only then calls an operation. Requests left hanging on purpose are cancelled
 * before the test ends, so their futures get an answer.
 */
#include "app/http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/ipc_protocol.h"
#include "core/utf8.h"
#include "support/http_server.h"

namespace melvora {
namespace {

using namespace std::chrono_literals;
using testing::HttpServer;
using Responses = std::vector<std::string>;

TEST(HttpScope, OriginAndSubDomainPatterns) {
  const std::vector<std::string> scope = {"https://app.example.com/*", "https://*.example.com/*",
                                          "https://*.ingest.example.org/*"};
  struct Case {
    const char* url;
    bool allowed;
  };
  // A "*." pattern needs a dot before the rest and matches at any depth: a.b.example.com passes,
  // while evil-example.com merely ends in the same letters. In the row with "@", the text before
  // it is user information and the real host is evil.net.
  const Case cases[] = {
      {"https://app.example.com/api/rpc/x", true},
      {"https://media.example.com/a.png", true},
      {"https://a.b.example.com/", true},
      {"https://example.com/", false},             // the bare domain is not a sub-domain
      {"http://media.example.com/", false},        // secure scheme only
      {"https://app.example.com:8443/", false},    // other port
      {"https://evil-example.com/", false},
      {"https://example.com.evil.net/", false},
      {"https://app.example.com@evil.net/", false},
      {"https://o1.ingest.example.org/api/1/store/", true},
      {"https://APP.EXAMPLE.COM/x", true},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(c.url, scope), c.allowed) << c.url;
}

TEST(Base64, RoundTrips) {
  // Lengths 0 to 4 cover each padding case. The last sample passes its length explicitly, because
  // a plain literal would end at its leading zero byte.
  const std::vector<std::string> samples = {"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)};
  for (const std::string& s : samples) {
    auto d = base64_decode(base64_encode(s));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, s);
  }
  // Seven bytes make two full groups of three and one byte left over, so the text has 12
  // characters and ends in two padding signs.
  EXPECT_EQ(base64_encode("Melvora"), "TWVsdm9yYQ==");
  EXPECT_FALSE(base64_decode("@@@"));
}

TEST(HttpFetch, RedirectOutsideTheScopeIsNotFollowed) {
  // The target lies outside the scope given below, which holds only this server's origin. Checking
  // for "not allowed" tells a scope refusal apart from a failed connection to that address.
  HttpServer server(Responses{"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:1/steal\r\nContent-Length: 0\r\n\r\n"});
  FetchRequest req;
  req.url = server.origin() + "/start";
  auto r = http_fetch(req, {server.origin() + "/*"}, 10);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not allowed"), std::string::npos);
  EXPECT_NE(r.error().find("127.0.0.2"), std::string::npos);
}

TEST(HttpFetch, CarriesMethodHeadersBodyAndFollowsInScopeRedirects) {
  // 307 keeps the method, and the relative Location has to be resolved against the first URL. Both
  // hops share one origin, so the authorization header is expected on the second request too.
  HttpServer server(Responses{"HTTP/1.1 307 Temporary Redirect\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n",
                       "HTTP/1.1 201 Created\r\nX-Kind: test\r\nContent-Length: 2\r\n\r\nok"});
  FetchRequest req;
  req.method = "POST";
  req.url = server.origin() + "/first";
  req.headers = {{"authorization", "Bearer abc"}};
  req.body = "{\"a\":1}";
  req.has_body = true;
  auto r = http_fetch(req, {server.origin() + "/*"}, 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->status_text, "Created");
  EXPECT_EQ(r->body, "ok");
  EXPECT_EQ(r->url, server.origin() + "/next");
  ASSERT_EQ(server.requests().size(), 2u);
  // rfind with position 0 can match only at the start, so this tests that the request line begins
  // with the text.
  EXPECT_EQ(server.requests()[1].raw.rfind("POST /next", 0), 0u);
  EXPECT_NE(server.requests()[1].raw.find("authorization: Bearer abc"), std::string::npos);
}

TEST(HttpFetch, RefusesOutOfScopeBeforeConnecting) {
  FetchRequest req;
  // Names under .invalid never resolve, so the exact scope text below can only come from a check
  // made before any lookup or connection.
  req.url = "https://elsewhere.invalid/";
  auto r = http_fetch(req, {"https://app.example.com/*"}, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "url not allowed on the configured scope: https://elsewhere.invalid/");
}

TEST(HttpFetch, RedirectToAnotherOriginDropsCredentials) {
  // This server is built first because the other one's reply needs its origin in the Location
  // header.
  HttpServer other(Responses{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
  HttpServer first(Responses{"HTTP/1.1 307 Temporary Redirect\r\nLocation: " + other.origin() +
                      "/there\r\nContent-Length: 0\r\n\r\n"});
  FetchRequest req;
  req.url = first.origin() + "/here";
  req.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "sid=1"}, {"X-Trace", "7"}};
  // Both origins are in scope, so the redirect is followed and what the second server receives
  // shows which headers were held back.
  auto r = http_fetch(req, {first.origin() + "/*", other.origin() + "/*"}, 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->url, other.origin() + "/there");
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_NE(first.requests()[0].raw.find("Authorization: Bearer secret"), std::string::npos);
  ASSERT_EQ(other.requests().size(), 1u);
  // Authorization and Cookie belong to the origin they were set for and must be gone here, while
  // an ordinary header such as X-Trace still travels along.
  const std::string second = other.requests()[0].raw;
  EXPECT_EQ(second.find("secret"), std::string::npos) << second;
  EXPECT_EQ(second.find("sid=1"), std::string::npos) << second;
  EXPECT_NE(second.find("X-Trace: 7"), std::string::npos) << second;
}

TEST(HttpFetch, RedirectedRequests) {
  FetchRequest post;
  post.method = "POST";
  post.url = "https://a.example.com/x";
  // Accept stays last on purpose of the check below: with credentials kept there are three
  // headers, without them one, and back() is Accept in both cases. The mixed spelling shows that
  // names are compared without regard to case.
  post.headers = {{"authorization", "Bearer t"}, {"COOKIE", "c"}, {"Accept", "*/*"}};
  post.body = "b";
  post.has_body = true;
  struct Case {
    long status;
    std::string location;
    std::string method;
    bool body, credentials;
  };
  // Two separate rules meet in this table. The status decides method and body: 307 and 308 keep
  // the POST, while 301, 302 and 303 turn it into a GET without a body. The origin decides the
  // credentials: a change of scheme, host or port drops them, so the 308 row keeps its body but
  // loses two headers.
  const Case cases[] = {
      {307, "https://a.example.com/y", "POST", true, true},
      {308, "https://b.example.com/y", "POST", true, false},      // other host
      {302, "http://a.example.com/y", "GET", false, false},       // other scheme
      {301, "https://a.example.com:444/y", "GET", false, false},  // other port
      {303, "https://A.EXAMPLE.COM/z", "GET", false, true},       // host case does not matter
  };
  for (const auto& c : cases) {
    const FetchRequest next = redirected(post, c.status, c.location);
    EXPECT_EQ(next.url, c.location);
    EXPECT_EQ(next.method, c.method) << c.status;
    EXPECT_EQ(next.has_body, c.body) << c.status;
    EXPECT_EQ(next.headers.size(), c.credentials ? 3u : 1u) << c.location;
    EXPECT_EQ(next.headers.back(), (std::pair<std::string, std::string>{"Accept", "*/*"}));
  }
}

TEST(HttpFetch, RefusesMalformedRequestsFromThePage) {
  // Headers travel as an array of [name, value] arrays, so the helper wraps its one pair twice.
  auto with_header = [](std::string name, std::string value) {
    return Json{{"url", "https://app.example.com/"}, {"headers", Json::array({Json::array({name, value})})}};
  };
  struct Case {
    Json args;
    std::string error;  // empty: accepted
  };
  // Carriage return, line feed and zero bytes are refused in names and values alike, since a line
  // break would start a new header line in the request. A colon is fine in a value but not in a
  // name, where it would end the name early.
  const Case cases[] = {
      {with_header("x-ok", "fine: value"), ""},
      {with_header("x-a\r\nx-b", "v"), "invalid header: x-a\r\nx-b"},
      {with_header("x-a\n", "v"), "invalid header: x-a\n"},
      {with_header("x-a\r", "v"), "invalid header: x-a\r"},
      {with_header("x-a:b", "v"), "invalid header: x-a:b"},
      {with_header("x-a", "v\r\nx-injected: 1"), "invalid header: x-a"},
      {with_header("x-a", "v\n"), "invalid header: x-a"},
      {with_header("x-a", "v\r"), "invalid header: x-a"},
      {Json{{"url", "https://app.example.com/"}, {"body", "aGk="}}, ""},
      {Json{{"url", "https://app.example.com/"}, {"body", "not base64!"}}, "invalid Base64 body"},
      {Json{{"url", "https://app.example.com/"}, {"body", "a\nGk="}}, "invalid Base64 body"},
      {Json{{"url", 5}}, "`url` must be a string"},
      // Methods are RFC 9110 tokens: anything else would write the page's text into the request line.
      {Json{{"url", "https://app.example.com/"}, {"method", "PATCH"}}, ""},
      {Json{{"url", "https://app.example.com/"}, {"method", "X-Custom_1.~!"}}, ""},
      {Json{{"url", "https://app.example.com/"}, {"method", "GET / HTTP/1.1\r\nX-Injected: 1\r\nX:"}},
       "invalid method: GET / HTTP/1.1\r\nX-Injected: 1\r\nX:"},
      {Json{{"url", "https://app.example.com/"}, {"method", "GET\nX: 1"}}, "invalid method: GET\nX: 1"},
      {Json{{"url", "https://app.example.com/"}, {"method", "GET "}}, "invalid method: GET "},
      {Json{{"url", "https://app.example.com/"}, {"method", ""}}, "invalid method: "},
      {Json{{"url", "https://app.example.com/"}, {"method", "G\u00c9T"}}, "invalid method: G\u00c9T"},
      // Routing and framing stay the host's, in any spelling; a name that is no token is refused.
      {with_header("Host", "admin.internal"), "header not allowed: Host"},
      {with_header("hOsT", "admin.internal"), "header not allowed: hOsT"},
      {with_header("Content-Length", "0"), "header not allowed: Content-Length"},
      {with_header("transfer-encoding", "chunked"), "header not allowed: transfer-encoding"},
      {with_header("CONNECTION", "keep-alive, Upgrade"), "header not allowed: CONNECTION"},
      {with_header("Host ", "admin.internal"), "invalid header: Host "},
      {with_header("x a", "v"), "invalid header: x a"},
      {with_header("", "v"), "invalid header: "},
      {with_header("x-a", std::string("v\0w", 3)), "invalid header: x-a"},
      {Json{{"url", "https://app.example.com/"}, {"headers", Json::array({"x"})}}, "`headers` must be [name, value] pairs"},
  };
  for (const auto& c : cases) {
    auto r = fetch_request_from_json(c.args);
    // An accepted request has no error to read, so it is compared as the word "accepted"; a row
    // that should fail but passes then shows up as a plain text mismatch.
    if (c.error.empty())
      EXPECT_TRUE(r) << c.args.dump() << ": " << r.error();
    else
      EXPECT_EQ(r ? std::string("accepted") : r.error(), c.error) << c.args.dump();
  }
}

// The page's side of the HTTP operations: a dispatcher, answers by call, events by window.
class HttpOperations : public ::testing::Test {
 protected:
  struct Event {
    std::string window, event;
    Json payload;
  };
  // The dispatcher is built from these pools, so they are declared before it and destroyed after
  // it. Their small sizes matter: two blocking threads are few enough for a handful of stuck
  // requests to fill them.
  ThreadPool async_{"t-async", 1}, blocking_{"t-block", 2}, serial_{"t-serial", 1};
  Dispatcher d_{async_, blocking_, serial_};
  http::HttpClient client_;
  std::unique_ptr<UiHttp> ui_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;

  // Creates ui_, grants the operations and registers them, so it must run before call() or ui_ is
  // used. The event callback locks because the test reads events_ from its own thread, and it
  // notifies so that wait_events() can look again.
  void use_scope(std::vector<std::string> scope) {
    ui_ = std::make_unique<UiHttp>(client_, std::move(scope));
    d_.grant_operations({"http.fetch", "http.fetch_send", "http.fetch_cancel", "http.fetch_read_body"});
    register_http_operations(d_, *ui_, [this](const std::string& w, const std::string& e, const Json& p) {
      std::lock_guard lock(mutex_);
      events_.push_back({w, e, p});
      cv_.notify_all();
    });
  }
  // The callback shares ownership of the promise, so the promise lives until the answer is set
  // even though this function has long returned. The window name defaults to "main" and becomes
  // part of the call's context.
  std::future<Result<Json>> call(const std::string& name, Json args, const std::string& window = "main") {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    d_.dispatch(name, args, CallContext{window}, [promise](Result<Json> r) { promise->set_value(std::move(r)); });
    return promise->get_future();
  }
  // Waits for at least n events since the start of the test, not n new ones; false means that ten
  // seconds passed first.
  bool wait_events(size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return events_.size() >= n; });
  }
  // Returns a copy taken under the lock, so a test can walk it while further events arrive.
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
};

TEST_F(HttpOperations, StreamsTheBodyToTheCallingWindowInPieces) {
  // Declared before the server, so these outlive it; its handler uses them by reference.
  std::mutex m;
  std::condition_variable cv;
  bool first_delivered = false, rest_waited = false;
  HttpServer server([&](HttpServer::Connection& c) {
    c.read_head();
    // The first chunk is "data: 1" and a line feed, 8 bytes, which is the size given before it.
    // The body stays open until the later write sends the second chunk and the closing zero-size
    // one.
    c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
            "8\r\ndata: 1\n\r\n");
    std::unique_lock lock(m);
    // True only if the test reported the first piece within five seconds. Had the host held pieces
    // back until the body was complete, this wait would time out and the flag would stay false.
    rest_waited = cv.wait_for(lock, 5s, [&] { return first_delivered; });
    lock.unlock();
    c.write("8\r\ndata: 2\n\r\n0\r\n\r\n");
  });
  use_scope({server.origin() + "/*"});
  auto head = call("host:http.fetch_send", {{"url", server.origin() + "/chat"}, {"rid", "r1"}}, "notifications");
  ASSERT_EQ(head.wait_for(10s), std::future_status::ready);
  auto answer = head.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_FALSE(answer->contains("body"));
  ASSERT_TRUE(wait_events(1));
  {
    std::lock_guard lock(m);
    first_delivered = true;
  }
  cv.notify_all();
  ASSERT_TRUE(wait_events(3));
  EXPECT_TRUE(rest_waited) << "the first piece reached the window only after the server sent the rest";
  const auto seen = events();
  ASSERT_EQ(seen.size(), 3u);
  // The events must go to the window that made the call, not to the default one, under a name
  // formed from the request id.
  for (const auto& e : seen) {
    EXPECT_EQ(e.window, "notifications");
    EXPECT_EQ(e.event, "http-body://r1");
  }
  EXPECT_EQ(seen[0].payload, (Json{{"kind", "chunk"}, {"data", base64_encode("data: 1\n")}}));
  EXPECT_EQ(seen[1].payload, (Json{{"kind", "chunk"}, {"data", base64_encode("data: 2\n")}}));
  EXPECT_EQ(seen[2].payload, (Json{{"kind", "end"}}));
}

TEST_F(HttpOperations, CancelEndsTheRequestOfItsOwnWindowOnly) {
  HttpServer silent([](HttpServer::Connection& c) { c.wait_closed(); });
  use_scope({silent.origin() + "/*"});
  auto pending = call("host:http.fetch_send", {{"url", silent.origin() + "/"}, {"rid", "x"}});
  // Waits up to five seconds (500 times 10 ms) for the connection, so that the checks below meet a
  // request that is really under way.
  for (int i = 0; i < 500 && silent.connections() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(silent.connections(), 1u);
  // The id is taken within its window only; the key in the message is the window name, a line feed
  // and the id.
  EXPECT_EQ(call("host:http.fetch_send", {{"url", silent.origin() + "/"}, {"rid", "x"}}).get().error(),
            "request id already in use: main\nx");
  // The same id sent from another window is answered without an error but must leave the request
  // alone: it is still pending 300 ms later and still counted as running.
  ASSERT_TRUE(call("host:http.fetch_cancel", {{"rid", "x"}}, "notifications").get());
  EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(ui_->running(), 1u);
  ASSERT_TRUE(call("host:http.fetch_cancel", {{"rid", "x"}}).get());
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.get().error(), http::kCancelled);
  EXPECT_EQ(ui_->running(), 0u);
}

TEST_F(HttpOperations, StalledRequestsLeaveTheBlockingPoolFree) {
  HttpServer silent([](HttpServer::Connection& c) { c.wait_closed(); });
  use_scope({silent.origin() + "/*"});
  std::vector<std::future<Result<Json>>> stalled;
  // Eight requests against a blocking pool of two threads: if each one held a thread while
  // waiting, the call below could not be answered in time.
  for (int i = 0; i < 8; ++i)
    stalled.push_back(call("host:http.fetch", {{"url", silent.origin() + "/"}, {"rid", std::to_string(i)}}));
  d_.add("list_volumes", Placement::Blocking, {}, [] { return Json::array(); });
  auto quick = call("list_volumes", Json::object());
  ASSERT_EQ(quick.wait_for(5s), std::future_status::ready);
  // Shows that the quick answer came while all eight were still waiting, not because some had
  // ended.
  EXPECT_EQ(ui_->running(), 8u);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(call("host:http.fetch_cancel", {{"rid", std::to_string(i)}}).get());
  for (auto& f : stalled) EXPECT_EQ(f.get().error(), http::kCancelled);
}

TEST_F(HttpOperations, InvalidUtf8InAnAnswerIsReplacedNotFatal) {
  // The byte E9 on its own is not valid UTF-8. It has to reach the page as U+FFFD, the bytes EF BF
  // BD, and writing the answer as text must not throw.
  HttpServer server(Responses{"HTTP/1.1 200 OK\r\nX-Name: Caf\xE9\r\nContent-Length: 0\r\n\r\n"});
  use_scope({server.origin() + "/*"});
  auto r = call("host:http.fetch", {{"url", server.origin() + "/"}}).get();
  ASSERT_TRUE(r) << r.error();
  std::string text;
  ASSERT_NO_THROW(text = ipc::answer_ok(*r));
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_NE(text.find("[\"X-Name\",\"Caf\xEF\xBF\xBD\"]"), std::string::npos) << text;
}

// A whole body answered at once is capped: past the cap the request ends with a clear text, and
// nothing of it is kept.
TEST_F(HttpOperations, WholeBodyAnswersAreCapped) {
  HttpServer server([](const HttpServer::Request& r) {
    HttpServer::Reply reply;
    // One byte past the cap for /big, which is the smallest body that must be refused, and 1024
    // bytes for any other path.
    reply.body = std::string(r.path() == "/big" ? kMaxBufferedBody + 1 : 1024, 'x');
    return reply;
  });
  use_scope({server.origin() + "/*"});
  auto big = call("host:http.fetch", {{"url", server.origin() + "/big"}}).get();
  EXPECT_EQ(big ? std::string("answered") : big.error(), kBodyTooLarge);
  auto fits = call("host:http.fetch", {{"url", server.origin() + "/fits"}}).get();
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(base64_decode((*fits)["body"]).value().size(), 1024u);
  EXPECT_EQ(ui_->running(), 0u);
}

// A streamed body runs at most a window ahead of what the page has read: the transfer waits
// until the page acknowledges pieces, and the body arrives whole once it does.
TEST_F(HttpOperations, StreamedBodyWaitsForThePageToReadIt) {
  // Four windows long, so the transfer has to stop unless the page reads. The repeating alphabet
  // lets the final comparison notice lost or reordered pieces.
  std::string body(4 * kStreamWindow, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  HttpServer server([&](const HttpServer::Request&) {
    HttpServer::Reply reply;
    reply.body = body;
    return reply;
  });
  use_scope({server.origin() + "/*"});
  auto head = call("host:http.fetch_send", {{"url", server.origin() + "/"}, {"rid", "s"}});
  ASSERT_EQ(head.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(head.get());

  std::string received;
  size_t seen = 0;
  bool ended = false;
  // Handles only events that earlier calls have not seen, appends their bytes to received and
  // returns how many were new. That count is what the page then acknowledges.
  const auto take = [&] {
    const auto all = events();
    size_t bytes = 0;
    for (; seen < all.size(); ++seen) {
      if (all[seen].payload["kind"] == "end") ended = true;
      if (all[seen].payload["kind"] != "chunk") continue;
      const std::string piece = base64_decode(all[seen].payload["data"]).value();
      received += piece;
      bytes += piece.size();
    }
    return bytes;
  };
  // Unread, the body stops at the window (plus the one piece that crossed it).
  std::this_thread::sleep_for(500ms);
  take();
  // At least one full window must arrive unasked, and at most one further piece of up to 64 KiB
  // may have crossed the limit.
  EXPECT_GE(received.size(), kStreamWindow);
  EXPECT_LE(received.size(), kStreamWindow + 64 * 1024) << "sent far ahead of what the page read";
  const size_t held = received.size();
  std::this_thread::sleep_for(300ms);
  take();
  EXPECT_EQ(received.size(), held) << "the transfer went on without the page reading";
  // Read as it comes: the whole body, in order.
  size_t unread = received.size();
  for (int i = 0; i < 2000 && !ended; ++i) {
    ASSERT_TRUE(call("host:http.fetch_read_body", {{"rid", "s"}, {"bytes", unread}}).get());
    std::this_thread::sleep_for(5ms);
    unread = take();
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(received.size(), body.size());
  EXPECT_TRUE(received == body);
  // A negative count is refused as a bad argument, even though this stream has already ended.
  EXPECT_EQ(call("host:http.fetch_read_body", {{"rid", "s"}, {"bytes", -1}}).get().error(),
            "invalid args `bytes` for command `host:http.fetch_read_body`: expected a whole number");
}

// A page can't tie up the host with requests: beyond the cap a new one is refused until one ends.
TEST_F(HttpOperations, ConcurrentPageRequestsAreCapped) {
  HttpServer silent([](HttpServer::Connection& c) { c.wait_closed(); });
  use_scope({silent.origin() + "/*"});
  std::vector<std::future<Result<Json>>> stalled;
  for (size_t i = 0; i < kMaxPageRequests; ++i)
    stalled.push_back(call("host:http.fetch_send", {{"url", silent.origin() + "/"}, {"rid", std::to_string(i)}}));
  // The requests start asynchronously, so the count is polled for up to five seconds before the
  // cap is tested.
  for (int i = 0; i < 500 && ui_->running() < kMaxPageRequests; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(ui_->running(), kMaxPageRequests);
  // Sent from another window than the running ones, which shows that the cap counts the requests
  // of all windows together.
  EXPECT_EQ(call("host:http.fetch", {{"url", silent.origin() + "/"}, {"rid", "one-more"}}, "notifications").get().error(),
            kTooManyRequests);
  ASSERT_TRUE(call("host:http.fetch_cancel", {{"rid", "0"}}).get());
  // Waiting for the cancelled answer makes sure that the slot is free before the next request is
  // tried.
  EXPECT_EQ(stalled[0].get().error(), http::kCancelled);
  auto next = call("host:http.fetch", {{"url", silent.origin() + "/"}, {"rid", "one-more"}});
  // A refusal would be answered at once, so a timeout here means that the request was taken and is
  // waiting on the silent server.
  EXPECT_EQ(next.wait_for(300ms), std::future_status::timeout) << "accepted once one had ended";
  EXPECT_EQ(ui_->running(), kMaxPageRequests);
  // Starts at 1 because request 0 has already been cancelled and answered.
  for (size_t i = 1; i < kMaxPageRequests; ++i) ASSERT_TRUE(call("host:http.fetch_cancel", {{"rid", std::to_string(i)}}).get());
  ASSERT_TRUE(call("host:http.fetch_cancel", {{"rid", "one-more"}}).get());
  EXPECT_EQ(next.get().error(), http::kCancelled);
}

}  // namespace
}  // namespace melvora
