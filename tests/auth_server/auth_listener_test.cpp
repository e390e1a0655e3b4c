/*
 * Runs real loopback listeners and talks to them over plain sockets, comparing whole HTTP answers
 * byte for byte. Deadlines run on a hand-moved clock, while socket reads and waits for a
 * listener's end use real time. A fake app records events and raised windows from the listener
 * threads. A test usually starts a listener, sends requests, waits for its finish signal and only
 * then compares the recorded events, since that wait is what makes the record complete.
 */
#include "auth_server/auth_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/utf8.h"

namespace melvora::auth_server {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Time that moves only when the test says so.
class ManualClock final : public Clock {
 public:
  // Wall time and monotonic time share one offset, so they move in step and a deadline may be
  // measured with either.
  std::chrono::system_clock::time_point now() override {
    return std::chrono::system_clock::time_point{} + offset();
  }
  std::chrono::steady_clock::time_point monotonic() override {
    return std::chrono::steady_clock::time_point{} + offset();
  }
  // Sleeping moves the clock by the full length and returns at once, so no real time is spent.
  void sleep_for(std::chrono::milliseconds d) override { advance(d); }
  void advance(std::chrono::milliseconds d) { ms_ += d.count(); }

 private:
  std::chrono::milliseconds offset() const { return std::chrono::milliseconds(ms_.load()); }
  // Atomic because the test advances it while listener threads read it. It starts 1000 seconds
  // past zero.
  std::atomic<std::int64_t> ms_{1'000'000};
};

struct Emitted {
  std::string event;
  std::string payload;  // compact JSON text
  bool operator==(const Emitted&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print readable text when a
// comparison fails.
void PrintTo(const Emitted& e, std::ostream* os) { *os << e.event << " " << e.payload; }

// Stands in for the application and records calls. The mutex is needed because listener threads
// write the lists while the test thread reads them.
class FakeApp final : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload.dump()});
  }
  bool bring_forward(const std::string& label) override {
    std::lock_guard lock(mutex_);
    forwarded_.push_back(label);
    return true;
  }
  bool window_exists(const std::string&) override { return true; }
  // Runs the function on the calling thread, so its effects are recorded by the time this returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void exit(int) override {}

  // Hands out a copy made under the lock, so a caller can compare it while listeners go on
  // recording.
  std::vector<Emitted> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> forwarded() {
    std::lock_guard lock(mutex_);
    return forwarded_;
  }

 private:
  std::mutex mutex_;
  std::vector<Emitted> events_;
  std::vector<std::string> forwarded_;
};

// What a test keeps of a started listener. The future is shared because one copy goes to the test
// and another to the fixture, and both wait on it. A port of 0 means the start failed.
struct Running {
  std::uint16_t port = 0;
  std::shared_future<void> finished;
};

// A connected client socket, or -errno.
int connect_to(std::uint16_t port, const char* ip = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  // A guard against a listener that never answers, not a timing assumption.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
}

// One send may take only part of the data, so it repeats with the rest. MSG_NOSIGNAL turns a write
// to a closed connection into an error instead of a SIGPIPE that would end the test program.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the listener may drop a request it doesn't want
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Marks a read that ran out of time, so that a hanging connection can't pass for one that was
// dropped, which reads as an empty string.
constexpr std::string_view kTimedOut = "<no close within 30 s>";

// Everything up to the listener's close; empty when it dropped the connection unanswered.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The receive timeout set in connect_to shows up as EAGAIN. Other errors, such as a reset,
      // end the read like a close and return what had arrived by then.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) out += kTimedOut;
      return out;
    }
  }
}

// Sends the request, half-closes, and returns the answer.
std::string round_trip(std::uint16_t port, std::string_view request) {
  // The half-close after sending tells the listener that no more is coming, so even an empty or
  // unterminated request can be judged at once. A refused connection gives text such as "connect
  // failed: 111", which matches none of the expected answers.
  const int fd = connect_to(port);
  if (fd < 0) return "connect failed: " + std::to_string(-fd);
  send_all(fd, request);
  ::shutdown(fd, SHUT_WR);
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
}

// Fixes the status line, the header order and the spelling, so a listener that adds or reorders a
// header fails the comparison.
std::string expected_head(int status, std::string_view reason, std::string_view type, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Type: " +
         std::string(type) + "\r\nContent-Length: " + std::to_string(length) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// The lengths are those of the bodies: "Not Found" has 9 bytes and "Method Not Allowed" has 18.
const std::string kNotFound = expected_head(404, "Not Found", "text/plain; charset=utf-8", 9) + "Not Found";
const std::string kMethodNotAllowed =
    expected_head(405, "Method Not Allowed", "text/plain; charset=utf-8", 18) + "Method Not Allowed";

bool is_success(const std::string& answer) { return answer.starts_with("HTTP/1.1 200 OK\r\n"); }

// Owns the clock and the app that the listeners point to, and remembers each started listener so
// that TearDown can wait for it before they are freed.
class AuthListenerTest : public ::testing::Test {
 protected:
  Running start() {
    // Shared with the finish callback, which runs after start() has returned. A second set_value
    // would throw, so the callback may run only once per listener.
    auto done = std::make_shared<std::promise<void>>();
    AuthListenerOptions options;
    options.clock = clock_.get();
    options.on_finished = [done] { done->set_value(); };
    Running r;
    r.finished = done->get_future().share();
    auto port = start_auth_listener(*app_, std::move(options));
    if (!port) {
      ADD_FAILURE() << port.error();
      return r;
    }
    r.port = *port;
    running_.push_back(r);
    return r;
  }

  // Waits in real time, up to 60 seconds, whatever the manual clock says.
  static bool finished(const Running& r) { return r.finished.wait_for(60s) == std::future_status::ready; }

  void TearDown() override {
    clock_->advance(1h);  // ends every listener still waiting
    bool all = true;
    // The wait stands before `&& all`, so the remaining listeners are still waited for after one
    // has failed.
    for (const auto& r : running_) all = finished(r) && all;
    if (!all) {
      ADD_FAILURE() << "a listener did not end";
      // Its thread may still use these: leak them rather than free them under it.
      (void)app_.release();
      (void)clock_.release();
    }
  }

  // Held by pointer so that TearDown can give them up without destroying them.
  std::unique_ptr<ManualClock> clock_ = std::make_unique<ManualClock>();
  std::unique_ptr<FakeApp> app_ = std::make_unique<FakeApp>();
  std::vector<Running> running_;
};

TEST_F(AuthListenerTest, CallbackGetsSuccessPageOneEventAndClosesTheListener) {
  const Running l = start();
  const std::string answer = round_trip(l.port, get("/auth/callback?code=abc&state=xyz"));

  const auto split = answer.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos) << answer;
  // The 4 skips the blank line that ends the head. Content-Length counts bytes, and size() does
  // too, which matters because the page holds Turkish letters and a check mark of several bytes
  // each.
  const std::string body = answer.substr(split + 4);
  EXPECT_EQ(answer.substr(0, split + 4),
            expected_head(200, "OK", "text/html; charset=utf-8", body.size()));
  EXPECT_TRUE(is_valid_utf8(body));
  for (const char* part : {"<html lang=\"tr\">", "<title>Giriş Başarılı</title>", "✓", "Giriş başarılı",
                           "Melvora uygulamasına yönlendirildiniz. Bu sekmeyi kapatabilirsiniz.",
                           "#0a0a0a", "#fafafa", "#22c55e", "max-width:400px", "system-ui"}) {
    EXPECT_THAT(body, HasSubstr(part));
  }
  // The page must load nothing and run nothing. Banning "//" catches absolute and scheme-relative
  // addresses alike.
  for (const char* banned : {"<script", "src=", "href=", "url(", "@import", "//"}) {
    EXPECT_THAT(body, Not(HasSubstr(banned)));
  }

  ASSERT_TRUE(finished(l));
  EXPECT_THAT(app_->events(), ElementsAre(Emitted{"auth-callback", R"({"code":"abc","state":"xyz"})"}));
  EXPECT_THAT(app_->forwarded(), ElementsAre("main"));
  // The finish signal comes after the socket is closed, so the port already refuses connections
  // here.
  EXPECT_EQ(connect_to(l.port), -ECONNREFUSED);
}

TEST_F(AuthListenerTest, RejectedRequestsAreAnsweredAndTheListenerKeepsWaiting) {
  // The method is judged first and is case-sensitive. An escaped letter in the path, as in
  // c%61llback, is not decoded into a match, and a `?` after `#` belongs to the fragment, so that
  // request has no query.
  const struct {
    std::string request;
    const std::string& answer;
  } cases[] = {
      {"POST /auth/callback?code=abc HTTP/1.1\r\nContent-Length: 0\r\n\r\n", kMethodNotAllowed},
      {"get /auth/callback?code=abc HTTP/1.1\r\n\r\n", kMethodNotAllowed},
      {"", kMethodNotAllowed},  // connected and closed without a word
      {get("/favicon.ico"), kNotFound},
      {get("/auth/callback?state=xyz"), kNotFound},
      {get("/auth/callback?code=&state=xyz"), kNotFound},
      {get("/auth/callback/?code=abc"), kNotFound},
      {get("/auth/callbacks?code=abc"), kNotFound},
      {get("/auth/c%61llback?code=abc"), kNotFound},
      {get("/auth/callback#?code=abc"), kNotFound},
      {get("http://127.0.0.1/auth/callback?code=abc"), kNotFound},
      {"GET\r\n\r\n", kNotFound},
  };
  const Running l = start();
  // One listener takes the whole table in turn, so an early end would make the next connection
  // fail.
  for (const auto& c : cases) EXPECT_EQ(round_trip(l.port, c.request), c.answer) << c.request;
  EXPECT_TRUE(app_->events().empty());

  EXPECT_TRUE(is_success(round_trip(l.port, get("/auth/callback?code=late"))));
  ASSERT_TRUE(finished(l));
  EXPECT_THAT(app_->events(), ElementsAre(Emitted{"auth-callback", R"({"code":"late"})"}));
}

TEST_F(AuthListenerTest, QueryDecodingAndPathForms) {
  // The last non-empty value wins: state=s1, code=c1, state=s2, code= gives c1 and s2. An empty
  // state is left out of the payload. Pairs split at the first `=`, so code=1=2 gives "1=2".
  // Escapes that aren't two hex digits stay as typed, while %FF decodes to a byte that is invalid
  // UTF-8 and becomes U+FFFD. Dot segments are resolved, even when written %2E, and backslashes
  // count as slashes.
  const struct {
    std::string request;
    std::string payload;
  } cases[] = {
      {get("/auth/callback?code=abc"), R"({"code":"abc"})"},
      {get("/auth/callback?code=&code=def"), R"({"code":"def"})"},
      {get("/auth/callback?code=a%2Bb+c"), R"({"code":"a+b c"})"},
      {get("/auth/callback?state=s1&code=c1&state=s2&code="), R"({"code":"c1","state":"s2"})"},
      {get("/auth/callback?code=x&state="), R"({"code":"x"})"},
      {get("/auth/callback?code=%C3%A7%FF%zz%4"), "{\"code\":\"ç\xEF\xBF\xBD%zz%4\"}"},
      {get("/auth/callback?flag&&code=1=2&other=3"), R"({"code":"1=2"})"},
      {get("/auth/callback?c%6Fde=named"), R"({"code":"named"})"},
      {get("/auth/callback?code=q#frag&state=s"), R"({"code":"q"})"},
      {get("/auth/./x/../callback?code=dots"), R"({"code":"dots"})"},
      {get("/auth/%2E/callback?code=encoded-dot"), R"({"code":"encoded-dot"})"},
      {get("\\auth\\callback?code=backslash"), R"({"code":"backslash"})"},
      {"GET /auth/callback?code=no-version-no-headers", R"({"code":"no-version-no-headers"})"},
      {"GET /auth/callback?code=lf-only HTTP/1.1\nHost: x\n\n", R"({"code":"lf-only"})"},
  };
  for (const auto& c : cases) {
    // A success ends its listener, so each case starts a new one. The app is shared, so the check
    // is for one more event than before, and for that event's content.
    const auto before = app_->events().size();
    const Running l = start();
    EXPECT_TRUE(is_success(round_trip(l.port, c.request))) << c.request;
    ASSERT_TRUE(finished(l));
    const auto events = app_->events();
    ASSERT_EQ(events.size(), before + 1) << c.request;
    EXPECT_EQ(events.back(), (Emitted{"auth-callback", c.payload})) << c.request;
  }
}

TEST_F(AuthListenerTest, SilentAndHalfSentClientsDoNotHoldUpTheCallback) {
  const Running l = start();
  // More idle connections than the listener serves at once, then one that stops mid-line.
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    const int fd = connect_to(l.port);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  const int partial = connect_to(l.port);
  ASSERT_GE(partial, 0);
  // No line end is sent, so the listener can't yet tell what is being asked.
  send_all(partial, "GET /auth/call");

  // No time passes on the listener's clock: only concurrent serving gets this answered.
  EXPECT_TRUE(is_success(round_trip(l.port, get("/auth/callback?code=through"))));
  ASSERT_TRUE(finished(l));
  EXPECT_THAT(app_->events(), ElementsAre(Emitted{"auth-callback", R"({"code":"through"})"}));
  for (int fd : idle) {
    // An empty result means closed without an answer. A connection left open would return the
    // timeout marker instead.
    EXPECT_EQ(read_all(fd), "");  // dropped, not left hanging
    ::close(fd);
  }
  EXPECT_EQ(read_all(partial), "");
  ::close(partial);
}

TEST_F(AuthListenerTest, IdleConnectionIsDroppedAfterFiveSeconds) {
  const Running l = start();
  const int early = connect_to(l.port);
  ASSERT_GE(early, 0);
  // Answered only after `early` was accepted: connections are accepted in order.
  ASSERT_EQ(round_trip(l.port, get("/favicon.ico")), kNotFound);
  // 100 ms short of the five-second limit, so the connection must still be served.
  clock_->advance(4900ms);
  send_all(early, get("/still-here"));
  EXPECT_EQ(read_all(early), kNotFound);
  ::close(early);

  const int silent = connect_to(l.port);
  ASSERT_GE(silent, 0);
  // Makes sure `silent` has been accepted before the clock moves. Otherwise its five seconds could
  // start after the jump and it would not be dropped.
  ASSERT_EQ(round_trip(l.port, get("/favicon.ico")), kNotFound);
  clock_->advance(5s);
  EXPECT_EQ(read_all(silent), "");
  ::close(silent);

  EXPECT_TRUE(is_success(round_trip(l.port, get("/auth/callback?code=after-idle"))));
  ASSERT_TRUE(finished(l));
  EXPECT_THAT(app_->events(), ElementsAre(Emitted{"auth-callback", R"({"code":"after-idle"})"}));
}

TEST_F(AuthListenerTest, GivesUpOnceAfterThreeHundredSeconds) {
  const Running l = start();
  clock_->advance(299s);
  // One second is left of the 300, and the listener still answers. This request must not extend
  // the deadline, because the next step brings the clock to exactly 300 s and expects the end.
  EXPECT_EQ(round_trip(l.port, get("/favicon.ico")), kNotFound);
  EXPECT_TRUE(app_->events().empty());

  clock_->advance(1s);
  ASSERT_TRUE(finished(l));
  // Giving up emits one event with a null payload and, unlike a callback, raises no window.
  EXPECT_THAT(app_->events(), ElementsAre(Emitted{"auth-flow-failed", "null"}));
  EXPECT_TRUE(app_->forwarded().empty());
  EXPECT_EQ(connect_to(l.port), -ECONNREFUSED);
}

TEST_F(AuthListenerTest, ListensOnlyOn127001AndListenersAreIndependent) {
  const Running first = start();
  const Running second = start();
  ASSERT_NE(first.port, second.port);
  EXPECT_EQ(connect_to(first.port, "127.0.0.2"), -ECONNREFUSED);

  EXPECT_TRUE(is_success(round_trip(first.port, get("/auth/callback?code=one&state=a"))));
  ASSERT_TRUE(finished(first));
  EXPECT_EQ(round_trip(second.port, get("/favicon.ico")), kNotFound);
  EXPECT_TRUE(is_success(round_trip(second.port, get("/auth/callback?code=two&state=b"))));
  ASSERT_TRUE(finished(second));
  // The order is certain because the first listener had finished before the second was sent its
  // callback.
  EXPECT_THAT(app_->events(), ElementsAre(Emitted{"auth-callback", R"({"code":"one","state":"a"})"},
                                          Emitted{"auth-callback", R"({"code":"two","state":"b"})"}));
}

// Thousands of malformed requests from several clients at once, then a real callback.
TEST_F(AuthListenerTest, SurvivesMalformedRequestFloodThenServesTheCallback) {
  const Running l = start();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 750;
  std::atomic<int> bad_answers{0}, answered{0}, dropped{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      // A fixed seed per client, 1234 to 1237, gives each its own repeatable random sequence. How
      // the four interleave still varies.
      std::mt19937 rng(1234 + t);
      auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
      auto random_bytes = [&](int n) {
        std::string s(static_cast<std::size_t>(n), '\0');
        for (char& c : s) c = static_cast<char>(rng());
        return s;
      };
      for (int i = 0; i < kPerThread; ++i) {
        std::string request;
        bool reset = false;
        // Draws 0 to 6, so the default branch takes about one request in seven. The hand-written
        // requests lack a code value or use PUT, so none of them may trigger the callback.
        switch (pick(7)) {
          case 0: request = random_bytes(pick(3000)); break;
          case 1: request = "GET /" + std::string(100'000, 'a') + " HTTP/1.1\r\n\r\n"; break;
          case 2: request = random_bytes(pick(200)) + "\r\n" + random_bytes(pick(200)) + "\r\n\r\n"; break;
          case 3: {
            request = "GET /auth/callback?state=" + std::to_string(rng()) + " HTTP/1.1\r\n";
            for (int h = pick(60); h > 0; --h) request += "X-" + std::to_string(h) + ": " + random_bytes(20) + "\r\n";
            request += "\r\n";
            break;
          }
          case 4: request = "GET /auth/callback HTTP/1.1\r\n"; break;  // no headers, no end
          case 5: request = std::string(1 + pick(40), '\n') + "PUT /auth/callback?code=x\r\n\r\n"; break;
          default: request = "GET /auth/callback?co"; reset = true; break;  // abrupt close
        }
        const int fd = connect_to(l.port);
        if (fd < 0) {
          bad_answers++;
          continue;
        }
        send_all(fd, request);
        if (reset) {
          // A linger time of zero makes close send a reset instead of an orderly end, so the
          // listener sees the connection break off. No answer is read, and the request is left out
          // of the counts.
          linger hard{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          ::close(fd);
          continue;
        }
        ::shutdown(fd, SHUT_WR);
        // Either a drop or one of the two fixed refusals is acceptable. The timeout marker matches
        // neither and counts as bad.
        const std::string answer = read_all(fd);
        ::close(fd);
        if (answer.empty()) dropped++;
        else if (answer == kNotFound || answer == kMethodNotAllowed) answered++;
        else bad_answers++;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(bad_answers.load(), 0);
  // Half of 4 × 750 is 1500. Resets are not counted, so about 2570 requests remain to be answered
  // or dropped.
  EXPECT_GT(answered.load(), kThreads * kPerThread / 2);  // the run really reached the listener
  EXPECT_GT(dropped.load(), 0);
  EXPECT_TRUE(app_->events().empty());

  EXPECT_TRUE(is_success(round_trip(l.port, get("/auth/callback?code=survivor&state=s"))));
  ASSERT_TRUE(finished(l));
  EXPECT_THAT(app_->events(), ElementsAre(Emitted{"auth-callback", R"({"code":"survivor","state":"s"})"}));
}

TEST(AuthListenersTest, ServeUntilTheOwnerGoesAwayThenStopSilently) {
  FakeApp app;
  std::uint16_t waiting_port = 0;
  {
    // Lives in an inner scope so that its destructor has run before the checks below.
    AuthListeners listeners(app);
    const auto answered = listeners.start();
    const auto waiting = listeners.start();
    ASSERT_TRUE(answered && waiting);
    waiting_port = *waiting;
    EXPECT_TRUE(is_success(round_trip(*answered, get("/auth/callback?code=abc&state=s"))));
    // The destructor must not wait for the second listener's five-minute deadline.
  }
  // Both threads were done with the handle: the answered one emitted its callback before, the
  // stopped one emitted nothing, and its socket is closed.
  EXPECT_THAT(app.events(), ElementsAre(Emitted{"auth-callback", R"({"code":"abc","state":"s"})"}));
  EXPECT_LT(connect_to(waiting_port), 0);
}

TEST(AuthListenerStartTest, ReportsASocketThatCannotBeCreated) {
  // Runs the child by starting the test program afresh, which avoids forking while threads of
  // other tests may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child lowers its own descriptor limit to 32 and opens /dev/null until that fails, so no
  // descriptor is left for a socket. The parent keeps its limit. The child's exit code and its
  // stderr text are both checked.
  EXPECT_EXIT(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 32;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        FakeApp app;
        const auto port = start_auth_listener(app);
        std::fprintf(stderr, "%s\n", port ? "started" : port.error().c_str());
        std::_Exit(port ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "Loopback listener başlatılamadı: Too many open files");
}

}  // namespace
}  // namespace melvora::auth_server
