#pragma once
// A loopback HTTP server with fixed routes. Each route's body can be sent in timed pieces, cut
// off early (the connection closes) or held back to look stalled.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace melvora::testing {

struct Route {
  int status = 200;
  std::string body;
  bool send_length = true;       // Content-Length header (else the body ends with the connection)
  size_t piece = 0;              // send in pieces of this size (0: at once)
  std::chrono::milliseconds pause{0};  // between pieces
  size_t cut_after = std::string::npos;  // close the connection after this many body bytes
  std::string location = {};             // a Location header, when not empty
};

class RouteServer {
 public:
  RouteServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~RouteServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }

  void set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Request targets (path and query) in the order they arrived.
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      const auto sp1 = req.find(' ');
      const auto sp2 = req.find(' ', sp1 + 1);
      const std::string target = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
      const std::string path = target.substr(0, target.find('?'));
      Route route{404, "", true};
      {
        std::lock_guard lock(mutex_);
        targets_.push_back(target);
        if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
      }
      respond(c, route);
      close(c);
    }
  }

  void respond(int c, const Route& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    if (r.send_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "\r\n";
    if (!send_all(c, head.data(), head.size())) return;
    const size_t end = std::min(r.body.size(), r.cut_after);
    const size_t piece = r.piece ? r.piece : std::max<size_t>(end, 1);
    for (size_t at = 0; at < end && !stop_; at += piece) {
      if (!send_all(c, r.body.data() + at, std::min(piece, end - at))) return;
      if (r.pause.count() && at + piece < end) std::this_thread::sleep_for(r.pause);
    }
    if (r.cut_after != std::string::npos && r.pause.count()) std::this_thread::sleep_for(r.pause);
  }

  static bool send_all(int c, const char* data, size_t size) {
    while (size) {
      const ssize_t n = send(c, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> targets_;
  std::atomic<bool> stop_{false};
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace melvora::testing
