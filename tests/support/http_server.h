#pragma once
// The one loopback HTTP server of the tests. Each connection runs on a thread of its own, in one of
// four ways chosen at construction:
//   HttpServer server;                       routes set with route(), 404 for any other path
//   HttpServer server(Handler)               a reply computed from each request
//   HttpServer server({"HTTP/1.1 ..."})      canned raw responses, one per connection, in order
//   HttpServer server(Script)                the script reads and writes the socket itself
// A reply can be sent in timed pieces, cut off, sent without a length or held back (stalled).
// The destructor shuts every connection down, so nothing waiting on a peer outlives the server.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace melvora::testing {

class HttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string raw;  // exactly as received: head, blank line, body

    std::string path() const { return target.substr(0, target.find('?')); }
  };

  struct Reply {
    int status = 200;
    std::string body;
    bool send_length = true;               // else the body ends with the connection
    size_t piece = 0;                      // send the body in pieces of this size (0: at once)
    std::chrono::milliseconds pause{0};    // between pieces, and before closing a cut reply
    size_t cut_after = std::string::npos;  // close the connection after this many body bytes
    std::string content_type;              // no Content-Type header when empty
    std::vector<std::pair<std::string, std::string>> headers;
    bool stall = false;                    // never answer; wait for the peer or the server to go
  };

  class Connection {
   public:
    Connection(HttpServer& server, int fd) : server_(server), fd_(fd) {}
    int fd() const { return fd_; }

    // Reads the request head (up to the blank line) and, when announced, its body; the request
    // is also recorded in requests(). An empty method means the peer went away first.
    Request read_request() {
      Request r;
      char buf[4096];
      size_t head_end;
      while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return r;
        pending_.append(buf, static_cast<size_t>(n));
      }
      parse_head(pending_.substr(0, head_end), r);
      size_t length = 0;
      if (auto it = r.headers.find("content-length"); it != r.headers.end())
        length = std::strtoul(it->second.c_str(), nullptr, 10);
      while (pending_.size() < head_end + 4 + length) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        pending_.append(buf, static_cast<size_t>(n));
      }
      const size_t end = std::min(pending_.size(), head_end + 4 + length);
      r.raw = pending_.substr(0, end);
      r.body = r.raw.substr(head_end + 4);
      pending_.erase(0, end);
      server_.record(r);
      return r;
    }
    // The raw request head, for scripts that need nothing else.
    std::string read_head() { return read_request().raw; }

    bool write(const std::string& bytes) const { return write(bytes.data(), bytes.size()); }
    bool write(const char* data, size_t size) const {
      while (size) {
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
      }
      return true;
    }
    // Waits until the peer closes (or the server shuts down).
    void wait_closed() const {
      char buf[256];
      while (::recv(fd_, buf, sizeof buf, 0) > 0) {
      }
    }

    void send(const Reply& r) {
      if (r.stall) return wait_closed();
      std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
      if (!r.content_type.empty()) head += "Content-Type: " + r.content_type + "\r\n";
      for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
      if (r.send_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      head += "Connection: close\r\n\r\n";
      if (!write(head)) return;
      const size_t end = std::min(r.body.size(), r.cut_after);
      const size_t piece = r.piece ? r.piece : std::max<size_t>(end, 1);
      for (size_t at = 0; at < end && !server_.stopping(); at += piece) {
        if (!write(r.body.data() + at, std::min(piece, end - at))) return;
        if (r.pause.count() && at + piece < end) std::this_thread::sleep_for(r.pause);
      }
      if (r.cut_after != std::string::npos && r.pause.count()) std::this_thread::sleep_for(r.pause);
    }

   private:
    static void parse_head(const std::string& head, Request& r) {
      size_t line_end = head.find("\r\n");
      const std::string first = head.substr(0, line_end);
      const size_t sp1 = first.find(' ');
      const size_t sp2 = first.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
      r.method = first.substr(0, sp1);
      if (sp1 != std::string::npos) r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
      while (line_end != std::string::npos) {
        const size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos ? line_end : line_end - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        r.headers[name] = line.substr(std::min(line.find_first_not_of(' ', colon + 1), line.size()));
      }
    }
    static const char* reason(int status) {
      switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Test";
      }
    }

    HttpServer& server_;
    int fd_;
    std::string pending_;
  };

  using Script = std::function<void(Connection&)>;
  using Handler = std::function<Reply(const Request&)>;

  // Routes set with route(); any other path answers 404.
  HttpServer() : HttpServer(Script([this](Connection& c) { c.send(route_for(c.read_request())); })) {}
  explicit HttpServer(Handler handler)
      : HttpServer(Script([h = std::move(handler)](Connection& c) {
          const Request r = c.read_request();
          if (!r.method.empty()) c.send(h(r));
        })) {}
  // Connection n gets responses[n] verbatim; later connections are closed unanswered.
  explicit HttpServer(std::vector<std::string> responses)
      : HttpServer(Script([this, canned = std::move(responses)](Connection& c) {
          const size_t n = next_canned_++;
          if (c.read_request().method.empty() || n >= canned.size()) return;
          c.write(canned[n]);
        })) {}
  explicit HttpServer(Script script) : script_(std::move(script)) {
    fd_ = bind_loopback(port_);
    if (::listen(fd_, 16) != 0) throw std::runtime_error("listen failed");
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~HttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(fd_);
    // The acceptor is gone, so the lists no longer grow; join without the lock, which the
    // connections' threads take to record requests.
    for (int c : connections_) ::shutdown(c, SHUT_RDWR);
    for (auto& t : handlers_) t.join();
    for (int c : connections_) ::close(c);
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Sets (or replaces) the reply for a path, query ignored.
  void route(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(reply);
  }

  // Requests read so far, in the order they arrived.
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.target);
    return out;
  }
  // Connections accepted so far.
  size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  bool stopping() const { return stop_; }

  // An origin on which nothing listens (a port that was just bound and released).
  static std::string refused_origin() {
    int port = 0;
    ::close(bind_loopback(port));
    return "http://127.0.0.1:" + std::to_string(port);
  }

 private:
  static int bind_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
  }

  void accept_loop() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::lock_guard lock(mutex_);
      if (stop_) {
        ::close(c);
        return;
      }
      connections_.push_back(c);
      handlers_.emplace_back([this, c] {
        Connection connection(*this, c);
        script_(connection);
        // Half-close, then wait for the peer to finish reading: closing with unread input
        // would reset the connection and could drop the answer.
        ::shutdown(c, SHUT_WR);
        connection.wait_closed();
      });
    }
  }

  void record(const Request& r) {
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
  }

  Reply route_for(const Request& r) {
    std::lock_guard lock(mutex_);
    if (auto it = routes_.find(r.path()); it != routes_.end()) return it->second;
    return Reply{.status = 404};
  }

  Script script_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> next_canned_{0};
  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::vector<Request> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> handlers_;
  std::thread acceptor_;
};

}  // namespace melvora::testing
