#pragma once
// A loopback HTTP server whose answers are scripts: each connection runs `script(connection)` on
// a thread of its own, which reads the request and writes (slowly, partly, or never) as it likes.
// The destructor shuts every connection down, so a script waiting for the peer ends too.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace melvora::testing {

class ScriptedServer {
 public:
  struct Connection {
    int fd;
    // Reads up to the end of the request head (bodies are not needed by the scripts).
    std::string read_head() const {
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      return req;
    }
    bool write(const std::string& bytes) const {
      return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Waits until the peer closes (or the server shuts down).
    void wait_closed() const {
      char buf[256];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    }
  };
  using Script = std::function<void(const Connection&)>;

  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 16);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(c);
        handlers_.emplace_back([this, c] {
          script_(Connection{c});
          ::shutdown(c, SHUT_WR);
        });
      }
    });
  }
  ~ScriptedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int c : connections_) ::shutdown(c, SHUT_RDWR);
    for (auto& t : handlers_) t.join();
    for (int c : connections_) ::close(c);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  size_t connections() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }

 private:
  Script script_;
  int fd_;
  int port_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> handlers_;
  std::thread acceptor_;
};

}  // namespace melvora::testing
