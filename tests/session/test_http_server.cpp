/*
 * Accepts loopback connections on one thread and hands each to a worker thread, which parses the
 * request, records it, asks the handler for a reply, sends that and closes the socket. The
 * acceptor sleeps in poll on both the listening socket and a pipe, and a byte in the pipe tells it
 * to stop. mutex_ guards the recorded requests, the stop flag and the growth of the worker list.
 * Shutdown goes in order: set the flag, wake stalled workers, stop the acceptor, join the workers,
 * then close the descriptors.
 */
#include "session/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace melvora::test {
namespace {

// Returns a socket that is bound but not yet listening, which the caller must close. Port 0 lets
// the kernel pick a free port, and getsockname then reports which one it chose, so parallel test
// runs do not collide.
int bind_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("bind failed");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client into a
// false result instead of a SIGPIPE that would end the test process.
bool send_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
  // Binding and listening finish before the thread starts, so origin() is usable once the
  // constructor returns and early clients wait in the backlog.
  listen_fd_ = bind_loopback(port_);
  if (::listen(listen_fd_, 16) != 0 || ::pipe(wake_) != 0)
    throw std::runtime_error("listen failed");
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  {
    // Changing the flag under the mutex keeps a stalled worker from missing the notification
    // between testing the flag and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  (void)!::write(wake_[1], "x", 1);
  // The acceptor must be joined first: after that no thread adds to workers_, so the loop below
  // can walk it without the lock.
  acceptor_.join();
  for (auto& w : workers_) w.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string TestHttpServer::refused_origin() {
  int port = 0;
  const int fd = bind_loopback(port);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(port);
}

size_t TestHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so a test can inspect it while workers go on appending.
  return requests_;
}

void TestHttpServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Tested before accepting, so a stop wins over a connection that arrives at the same moment.
    if (fds[1].revents) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void TestHttpServer::serve(int fd) {
  std::string data;
  char buf[4096];
  size_t header_end = std::string::npos;
  // One recv may end inside the headers or run on into the body, so data is collected until the
  // blank line and any surplus is used as the start of the body.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  Request request;
  const std::string head = data.substr(0, header_end);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t sp1 = request_line.find(' ');
  // For "POST /x HTTP/1.1" the spaces are at 4 and 7, so the target is the 2 characters from
  // position 5.
  const size_t sp2 = request_line.find(' ', sp1 + 1);
  request.method = request_line.substr(0, sp1);
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  while (line_end != std::string::npos && line_end < head.size()) {
    const size_t start = line_end + 2;
    // The last header has no CRLF left in head, so find gives npos, which takes the rest as the
    // line and then ends the loop.
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Lower-casing lets the content-length lookup work however the client spells it. The unsigned
    // char parameter matters because tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[name] = value;
  }
  size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end())
    length = std::stoul(it->second);
  request.body = data.substr(header_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.body.append(buf, static_cast<size_t>(n));
  }
  {
    // Recorded before the handler runs, so request_count() called from a handler already includes
    // the current request. The lock is released first, so such a call cannot deadlock and handlers
    // may run concurrently.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }

  const Reply reply = handler_(request);
  if (reply.stall) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a stop that was set before this wait began.
    stop_cv_.wait(lock, [this] { return stopping_; });
    ::close(fd);
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\n";
  if (!reply.content_type.empty()) out += "Content-Type: " + reply.content_type + "\r\n";
  for (const auto& [name, value] : reply.extra_headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
         reply.body;
  // The result is ignored because a client may hang up early. Shutting down only the write side
  // afterwards marks the end of the reply while still allowing the client's remaining bytes to be
  // drained.
  send_all(fd, out);
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket goes away.
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
}

}  // namespace melvora::test
