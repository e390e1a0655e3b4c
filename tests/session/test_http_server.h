#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the refresh tests: one thread per connection, canned
// replies from a handler, and a "stall" reply that never answers until the server stops.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace melvora::test {

class TestHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> extra_headers;
    bool stall = false;  // read the request, then never answer
  };
  using Handler = std::function<Reply(const Request&)>;

  explicit TestHttpServer(Handler handler);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  size_t request_count() const;
  std::vector<Request> requests() const;

  // An origin on which nothing listens (a port that was just bound and released).
  static std::string refused_origin();

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace melvora::test
