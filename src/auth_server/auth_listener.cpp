/*
 * Waits on a loopback port for an HTTP request that carries a sign-in code and reports the outcome
 * to the application as an event. start_auth_listener sets up the socket and hands it to a
 * detached thread, where Listener polls the socket and its connections in one loop: read gathers a
 * request head, answer picks the response and flush sends it. The first callback answered in full,
 * a stop request, the deadline or a fatal error ends the loop. AuthListeners counts these threads
 * so that stop can wait for them. The application and the clock must outlive the threads.
 */
#include "auth_server/auth_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "auth_server/callback_http.h"
#include "core/log.h"

namespace melvora::auth_server {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr auto kIdleTimeout = 5s;            // the read and the write time-out of a connection
constexpr auto kPollInterval = 100ms;        // how long the loop waits when nothing happens
constexpr std::size_t kReadChunk = 8 * 1024;
constexpr std::size_t kMaxHead = 64 * 1024;  // request line and headers together
// Connections served side by side; when full, the longest idle one makes room.
constexpr std::size_t kMaxConnections = 64;

std::string os_error(int err) { return std::system_category().message(err); }

// Sole owner of a descriptor: moving leaves -1 behind, so a descriptor is closed once, and
// declaring the moves rules out copies.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Reads until head is complete, then writes out. An empty fd marks the connection as finished, and
// serve removes it after going through the round's events.
struct Connection {
  Fd fd;
  RequestHead head;
  std::string out;
  std::size_t sent = 0;
  bool writing = false;
  std::optional<CallbackQuery> callback;  // set when the answer is the success page
  TimePoint last_activity;
};

// Per-connection transient failures that accept(2) reports; the listener carries on.
bool accept_error_is_transient(int err) {
  switch (err) {
    case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EPERM:
      return true;
    default:
      return false;
  }
}

// Out of descriptors or memory: wait a round before accepting again.
bool accept_error_is_exhaustion(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

class Listener {
 public:
  Listener(Fd socket, AppHandle& app, Clock& clock, TimePoint deadline, std::stop_token stop)
      : socket_(std::move(socket)), app_(app), clock_(clock), deadline_(deadline), stop_(std::move(stop)) {}

  // Connections are closed first, then the event goes out, and the listening socket is released
  // last. A recorded callback is reported even if a stop was requested meanwhile.
  void run() {
    try {
      serve();
    } catch (const std::exception& e) {
      // Give the sign-in up cleanly rather than leave the UI waiting for an event.
      log_error(std::string("Auth listener stopped: ") + e.what());
      success_.reset();
    }
    connections_.clear();
    if (success_) {
      Json payload = Json::object();
      payload["code"] = success_->code;
      if (!success_->state.empty()) payload["state"] = success_->state;
      emit("auth-callback", payload);
      try {
        app_.bring_forward("main");
      } catch (const std::exception& e) {
        log_error(std::string("Auth listener: bringing the main window forward failed: ") + e.what());
      }
    } else if (!stop_.stop_requested()) {
      // (Stopped because the application is going away: nobody waits for the failure.)
      emit("auth-flow-failed", Json(nullptr));
    }
    socket_.reset();
  }

 private:
  // Catches what the application's emit throws so that run still gets to release the socket.
  void emit(std::string_view event, const Json& payload) {
    try {
      app_.emit(event, payload);
    } catch (const std::exception& e) {
      log_error(std::string("Auth listener: emitting ") + std::string(event) + " failed: " + e.what());
    }
  }

  // Returns when a callback was answered (success_ set) or the listener has to give up.
  void serve() {
    bool accept_paused = false;
    std::vector<pollfd> fds;
    while (true) {
      // Stop and deadline are looked at once a round, and poll waits at most 100 ms, so either
      // takes effect within about that time.
      if (stop_.stop_requested()) return;
      const TimePoint now = clock_.monotonic();
      if (now >= deadline_) return;
      expire_idle(now);

      fds.clear();
      // After running out of descriptors or memory this entry asks for no events: the waiting
      // connection would otherwise wake poll at once and the loop would spin. The pause lasts one
      // round.
      fds.push_back({socket_.get(), static_cast<short>(accept_paused ? 0 : POLLIN), 0});
      for (const auto& c : connections_) {
        fds.push_back({c->fd.get(), static_cast<short>(c->writing ? POLLOUT : POLLIN), 0});
      }
      accept_paused = false;
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(kPollInterval.count()));
      if (ready < 0) {
        const int err = errno;
        if (err == EINTR) continue;
        log_error("Auth listener: poll failed: " + os_error(err));
        if (err == ENOMEM) {
          std::this_thread::sleep_for(kPollInterval);
          continue;
        }
        return;
      }
      if (ready == 0) continue;

      // Entry 0 is the listening socket, so connections_[i] matches fds[i + 1]. The handlers only
      // empty a finished fd; erasing and accepting wait until after this loop because they would
      // break that pairing.
      for (std::size_t i = 0; i < connections_.size(); ++i) {
        if (fds[i + 1].revents == 0) continue;
        Connection& c = *connections_[i];
        if (c.writing) flush(c);
        else read(c);
        if (success_) return;
      }
      std::erase_if(connections_, [](const auto& c) { return !c->fd; });

      if (fds[0].revents != 0) {
        switch (accept_pending()) {
          case AcceptResult::Ok: break;
          case AcceptResult::Paused: accept_paused = true; break;
          case AcceptResult::Failed: return;
        }
      }
    }
  }

  enum class AcceptResult { Ok, Paused, Failed };

  AcceptResult accept_pending() {
    // Bounded so that a flood of connections can't starve the ones already open.
    for (std::size_t n = 0; n < kMaxConnections; ++n) {
      // Accepted sockets don't inherit O_NONBLOCK on Linux, and one blocking call would hold up
      // all the connections on this thread.
      const int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return AcceptResult::Ok;
        if (err == EINTR || accept_error_is_transient(err)) continue;
        if (!accept_error_is_exhaustion(err)) {
          log_error("Auth listener: accept failed: " + os_error(err));
          return AcceptResult::Failed;
        }
        // Retried every round until descriptors free up; one line is enough.
        if (!exhaustion_logged_) log_error("Auth listener: accept failed, retrying: " + os_error(err));
        exhaustion_logged_ = true;
        return AcceptResult::Paused;
      }
      // With 64 open, the one with the oldest last_activity is closed, so the count never goes
      // above 64.
      if (connections_.size() >= kMaxConnections) {
        auto oldest = std::min_element(connections_.begin(), connections_.end(),
                                       [](const auto& a, const auto& b) {
                                         return a->last_activity < b->last_activity;
                                       });
        connections_.erase(oldest);
      }
      auto c = std::make_unique<Connection>();
      c->fd = Fd(fd);
      c->last_activity = clock_.monotonic();
      connections_.push_back(std::move(c));
    }
    return AcceptResult::Ok;
  }

  void expire_idle(TimePoint now) {
    std::erase_if(connections_, [now](const auto& c) { return now - c->last_activity >= kIdleTimeout; });
  }

  void read(Connection& c) {
    char buf[kReadChunk];
    while (!c.head.complete()) {
      const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
      if (n > 0) {
        c.last_activity = clock_.monotonic();
        if (!c.head.feed(std::string_view(buf, static_cast<std::size_t>(n)), kMaxHead)) {
          c.fd.reset();  // an oversized head is dropped unanswered
          return;
        }
      } else if (n == 0) {
        // recv would keep returning 0 from here on, so the loop relies on complete() being true
        // after this call.
        c.head.finish_at_eof();
      } else if (errno == EINTR) {
        continue;
      } else {
        if (errno != EAGAIN && errno != EWOULDBLOCK) c.fd.reset();
        return;
      }
    }
    answer(c);
  }

  void answer(Connection& c) {
    const RequestLine line = split_request_line(c.head.request_line());
    if (line.method != "GET") {
      c.out = method_not_allowed_response();
    } else if (auto query = parse_callback_target(line.target); !query || query->code.empty()) {
      c.out = not_found_response();
    } else {
      c.out = success_response();
      c.callback = std::move(*query);
    }
    // From now on poll waits for POLLOUT; the direct flush saves a round when the kernel takes the
    // whole answer at once.
    c.writing = true;
    c.last_activity = clock_.monotonic();
    flush(c);
  }

  // Resumes at sent: if 200 of 300 bytes were taken, the next send starts at offset 200.
  // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which would end
  // the process by default.
  void flush(Connection& c) {
    while (c.sent < c.out.size()) {
      const ssize_t n = ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n >= 0) {
        c.sent += static_cast<std::size_t>(n);
        c.last_activity = clock_.monotonic();
      } else if (errno == EINTR) {
        continue;
      } else {
        // Not written: no event for this connection.
        if (errno != EAGAIN && errno != EWOULDBLOCK) c.fd.reset();
        return;
      }
    }
    discard_input(c.fd.get());
    c.fd.reset();
    // Set only once the last byte has gone to the kernel; serve sees it and stops.
    if (c.callback) success_ = std::move(c.callback);
  }

  // Closing with unread input resets the connection and can destroy the answer in flight.
  static void discard_input(int fd) {
    char buf[kReadChunk];
    // The 64 KiB cap keeps a peer that goes on sending from holding the thread here.
    for (std::size_t total = 0; total < kMaxHead;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return;
      total += static_cast<std::size_t>(n);
    }
  }

  Fd socket_;
  AppHandle& app_;
  Clock& clock_;
  TimePoint deadline_;
  std::stop_token stop_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::optional<CallbackQuery> success_;
  bool exhaustion_logged_ = false;
};

}  // namespace

Result<std::uint16_t> start_auth_listener(AppHandle& app) {
  return start_auth_listener(app, AuthListenerOptions{});
}

// Binds, reads back the port the kernel chose for port 0 and starts the thread. When it returns a
// failure, on_finished has not been called and the socket is closed by its owner.
Result<std::uint16_t> start_auth_listener(AppHandle& app, AuthListenerOptions options) {
  const auto start_failed = [](int err) { return fail("Loopback listener başlatılamadı: " + os_error(err)); };

  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return start_failed(errno);
  const int one = 1;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return start_failed(errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return start_failed(errno);
  if (::listen(socket.get(), 128) != 0) return start_failed(errno);

  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    return fail("Port okunamadı: " + os_error(errno));
  }
  const std::uint16_t port = ntohs(bound.sin_port);

  // accept_pending takes connections until EAGAIN, so the listening socket must not block.
  const int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail("Listener yapılandırılamadı: " + os_error(errno));
  }

  Clock& clock = options.clock ? *options.clock : SystemClock::instance();
  // Taken here rather than on the new thread so that an injected clock sees a fixed start.
  const TimePoint deadline = clock.monotonic() + options.deadline;
  auto listener = std::make_unique<Listener>(std::move(socket), app, clock, deadline, std::move(options.stop));
  try {
    // Detached: it ends by itself at the deadline; see AuthListeners for stopping it earlier.
    std::thread([listener = std::move(listener), on_finished = std::move(options.on_finished)]() mutable {
      listener->run();
      // Destroyed before on_finished, because whoever waits for that call may then tear down the
      // application the listener refers to.
      listener.reset();
      if (on_finished) on_finished();
    }).detach();
  } catch (const std::system_error& e) {
    return fail("Loopback listener başlatılamadı: " + e.code().message());
  }
  return port;
}

// Shared by the owner and the callback of each listener. count is the number of listeners started
// and not yet finished, guarded by mutex.
struct AuthListeners::Live {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
};

AuthListeners::AuthListeners(AppHandle& app) : app_(app), live_(std::make_shared<Live>()) {}

Result<std::uint16_t> AuthListeners::start() {
  {
    std::lock_guard lock(live_->mutex);
    // Counted before the thread starts, as it could finish before start_auth_listener returns.
    ++live_->count;
  }
  // Captures live rather than this: once count is 0, stop may return and the AuthListeners be
  // destroyed while this still has to call notify_all.
  const auto finished = [live = live_] {
    {
      std::lock_guard lock(live->mutex);
      --live->count;
    }
    live->cv.notify_all();
  };
  AuthListenerOptions options;
  options.stop = stop_.get_token();
  options.on_finished = finished;
  auto port = start_auth_listener(app_, std::move(options));
  // On failure no thread has run the callback, so the count is taken back here; otherwise stop
  // would wait forever.
  if (!port) finished();
  return port;
}

AuthListeners::~AuthListeners() { stop(); }

// Blocks until every listener has finished, so calling it from a listener's own thread would never
// return. The request can't be withdrawn: a listener started later ends in its first round and
// emits no failure event.
void AuthListeners::stop() {
  stop_.request_stop();
  std::unique_lock lock(live_->mutex);
  live_->cv.wait(lock, [this] { return live_->count == 0; });
}

}  // namespace melvora::auth_server
