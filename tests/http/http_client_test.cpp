/*
 * Checks the HTTP client against small scripted servers: streaming, cancellation, the time limit,
 * refused URL schemes and the parsing of an answer. A script answers its connection, stalls it or
 * waits for the client to close it. The test gets the outcome through on_done and a promise, or as
 * the value perform returns. Failures arrive as a false Result whose error text the tests inspect.
 */
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "support/http_server.h"

namespace melvora::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpServer;

// A one-shot latch with a time limit, shared by a server script and the test.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool set = false;
  void open() {
    std::lock_guard lock(m);
    set = true;
    cv.notify_all();
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(m);
    // Returns the predicate's final value, so false means the limit ran out with the latch still
    // closed; a stray wakeup ends nothing.
    return cv.wait_for(lock, limit, [&] { return set; });
  }
};

TEST(HttpClient, StreamsTheBodyAsItArrives) {
  Latch first_piece_seen;
  bool rest_waited_for_client = false;
  HttpServer server([&](HttpServer::Connection& c) {
    c.read_head();
    // The 5 is the chunk's length in hex. The zero-length chunk that ends the body is still to
    // come, so the client has to report "first" from an unfinished answer.
    c.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    // The rest only once the client has the first piece: proves pieces are not held back.
    rest_waited_for_client = first_piece_seen.wait(5s);
    c.write("4\r\nlast\r\n0\r\n\r\n");
  });
  HttpClient client;
  std::vector<std::string> events;
  std::promise<Result<HttpResponse>> done;
  HttpRequest request;
  request.url = server.origin() + "/stream";
  client.start(request, {.on_head = [&](const HttpResponse& head) {
                           events.push_back("head " + std::to_string(head.status) + " " +
                                            head.header("content-type").value_or("?"));
                         },
                         .on_body = [&](std::string_view chunk) {
                           events.push_back("body " + std::string(chunk));
                           first_piece_seen.open();
                         },
                         .on_done = [&](Result<HttpResponse> r) { done.set_value(std::move(r)); }});
  auto result = done.get_future().get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(rest_waited_for_client);
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 text/plain", "body first", "body last"}));
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "");  // taken by the handler
}

TEST(HttpClient, CancelEndsARequestThatWaitsForever) {
  HttpServer silent([](HttpServer::Connection& c) { c.wait_closed(); });
  HttpClient client;
  std::promise<Result<HttpResponse>> done;
  HttpRequest request;
  request.url = silent.origin() + "/never";
  const auto id = client.start(request, {.on_done = [&](Result<HttpResponse> r) { done.set_value(std::move(r)); }});
  // Waits up to 500 x 10 ms = 5 s for the connection, so that cancel hits a request in progress
  // and not one that has yet to start.
  for (int i = 0; i < 500 && silent.connections() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(silent.connections(), 1u);
  client.cancel(id);
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  auto r = future.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kCancelled);
  EXPECT_EQ(client.active(), 0u);
}

TEST(HttpClient, TotalTimeLimitAndOnlyHttpSchemes) {
  HttpServer silent([](HttpServer::Connection& c) { c.wait_closed(); });
  HttpRequest slow;
  slow.url = silent.origin() + "/";
  slow.total_timeout = 300ms;
  auto r = perform(slow);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();

  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "dict://127.0.0.1/"}) {
    HttpRequest request;
    request.url = url;
    auto refused = perform(request);
    ASSERT_FALSE(refused) << url;
    // The text is checked as well, so a missing file or a failed connection can't pass for a
    // refused scheme.
    EXPECT_NE(refused.error().find("not supported"), std::string::npos) << url << ": " << refused.error();
  }
}

TEST(HttpClient, BlockingPerformCanBeCancelledAndCollectsTheBody) {
  HttpServer server([](HttpServer::Connection& c) {
    const std::string head = c.read_head();
    if (head.starts_with("GET /silent")) return c.wait_closed();
    // The header name comes twice in different case, and the lookup below must give the first
    // value, "1". The Location is there to show that a 404 doesn't turn it into a redirect.
    c.write("HTTP/1.1 404 Not Found\r\nX-A: 1\r\nx-a: 2\r\nLocation: ../elsewhere?q=1\r\nContent-Length: 4\r\n\r\nnope");
  });
  HttpRequest request;
  request.url = server.origin() + "/dir/page";
  auto r = perform(request);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->status_text, "Not Found");
  EXPECT_EQ(r->body, "nope");
  EXPECT_EQ(r->header("x-a"), "1");
  EXPECT_FALSE(r->redirect_url);  // only a 3xx is a redirect

  request.url = server.origin() + "/silent";
  const auto start = std::chrono::steady_clock::now();
  // The server stays silent on this path, so the request ends when the predicate first returns
  // true, a little after 200 ms.
  auto cancelled = perform(request, [&] { return std::chrono::steady_clock::now() - start > 200ms; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), kCancelled);
}

}  // namespace
}  // namespace melvora::http
