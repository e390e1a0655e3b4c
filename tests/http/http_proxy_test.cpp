// The client behind an HTTP proxy that tunnels HTTPS with CONNECT, all on loopback: a TLS server
// with a certificate made for the test, a small CONNECT proxy in front of it, and libcurl picking
// the proxy from https_proxy as it does in a user's session. The proxy's own "200 Connection
// established" must never be taken for the server's answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace melvora::http {
namespace {

using namespace std::chrono_literals;

// Opens a listening socket on a free port and stores that port in `port`. Throws if a step fails.
int listen_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is still 0 at bind, which lets the kernel choose a port; getsockname then writes the
  // chosen one back into addr. The order matters, as each step needs the one before it.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port = ntohs(addr.sin_port);
  return fd;
}

// Reads up to the blank line that ends a request head.
std::string read_head(int fd, SSL* ssl = nullptr) {
  std::string head;
  char c;
  // Reads one byte at a time so that nothing past the blank line is consumed: after a CONNECT
  // head, the next bytes belong to the tunnel. If the peer closes or the read fails, the caller
  // gets the part read so far.
  while (!head.ends_with("\r\n\r\n")) {
    const int n = ssl ? SSL_read(ssl, &c, 1) : static_cast<int>(::recv(fd, &c, 1, 0));
    if (n <= 0) break;
    head.push_back(c);
  }
  return head;
}

// A TLS server on 127.0.0.1 with a fresh self-signed certificate for "localhost"; each connection
// gets the next canned response. The certificate is written to `ca_file` for the client to trust.
class TlsServer {
 public:
  // Builds and writes the certificate first and starts the thread last, when ctx_, fd_ and port_
  // are set. Once the constructor returns, the client can load `ca_file` and connect.
  TlsServer(std::vector<std::string> responses, const std::string& ca_file) : responses_(std::move(responses)) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago to an hour from now, in seconds relative to the current time.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate its own root: trusting
    // this one file is enough.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // The client matches the host in the URL against the alternative name, and CA:TRUE lets the
    // certificate stand as an authority for itself.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      // X509_add_ext stores a copy, so the extension is freed here.
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // The signature covers the names, dates, key and extensions, so it has to come after all of
    // them.
    X509_sign(cert, key, EVP_sha256());
    FILE* out = std::fopen(ca_file.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);

    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    // The context holds its own references to the certificate and key, so the local ones can go.
    X509_free(cert);
    EVP_PKEY_free(key);
    fd_ = listen_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listening socket down makes a blocked accept4 fail, which ends serve(). The
  // descriptor is closed only after the join, so the thread can't accept on a number that has been
  // reused.
  ~TlsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    // Serves one connection per response, in order, then ends. A connection whose handshake fails
    // still uses up its response.
    for (const std::string& response : responses_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        const std::string head = read_head(c, ssl);
        {
          // Recorded before the answer is written, so a client that has its answer can count on
          // finding its request in the list.
          std::lock_guard lock(mutex_);
          requests_.push_back(head);
        }
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(c);
    }
  }

  std::vector<std::string> responses_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1, port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// An HTTP proxy that only tunnels: CONNECT host:port, "200 Connection established" with a header
// of its own, then bytes both ways until one side closes.
class ConnectProxy {
 public:
  ConnectProxy() {
    fd_ = listen_loopback(port_);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        // Each tunnel gets its own thread, so accepting goes on while earlier tunnels are open.
        // Only the accept thread adds to tunnels_, which is why the vector has no lock.
        tunnels_.emplace_back([this, c] { tunnel(c); });
      }
    });
  }
  // The order matters: stop_ lets open tunnels leave their loop, and joining the accept thread
  // guarantees that tunnels_ no longer grows while its threads are joined.
  ~ConnectProxy() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (auto& t : tunnels_) t.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int tunnels() const { return connects_.load(); }

 private:
  void tunnel(int client) {
    const std::string head = read_head(client);
    int target_port = 0;
    // "CONNECT localhost:40001 HTTP/1.1" gives 1 and stores 40001. A plain "GET ..." gives 0, so a
    // request that doesn't ask for a tunnel is dropped and not counted.
    if (std::sscanf(head.c_str(), "CONNECT localhost:%d HTTP/1.1", &target_port) != 1) {
      ::close(client);
      return;
    }
    ++connects_;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target_port));
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Proxy-Agent marks this answer as the proxy's; the test looks for it in what the client
      // reports.
      const std::string ok = "HTTP/1.1 200 Connection established\r\nProxy-Agent: melvora-test-proxy\r\n\r\n";
      ::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char buf[16384];
      // The 100 ms limit makes the loop look at stop_ even when both sides are quiet. On a timeout
      // no revents are set, so both descriptors are skipped.
      while (!stop_ && ::poll(fds, 2, 100) >= 0) {
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
          if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
          // 1 - i is the opposite side: client (0) feeds server (1) and the other way round. End
          // of stream, an error or a short send ends the tunnel.
          closed = n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
        }
        if (closed) break;
      }
    }
    ::close(server);
    ::close(client);
  }

  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connects_{0};
  std::thread thread_;
  std::vector<std::thread> tunnels_;
};

TEST(HttpClientBehindProxy, HeadIsTheServersNotTheProxysTunnelAnswer) {
  const struct {
    std::string response;
    long status;
    std::string header;                    // one header the server sent
    std::optional<std::string> redirect;  // path of the Location, resolved
  } cases[] = {
      {"HTTP/1.1 401 Unauthorized\r\nX-Origin: server\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 401,
       "X-Origin", std::nullopt},
      {"HTTP/1.1 302 Found\r\nLocation: /next?x=1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 302,
       "Location", "/next?x=1"},
      {"HTTP/1.1 200 OK\r\nX-Origin: server\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi", 200, "X-Origin",
       std::nullopt},
  };
  testing::TempDir dir;
  const std::string ca = (dir.path() / "ca.pem").string();
  std::vector<std::string> responses;
  // The server hands out responses by connection, so they must be in the order of the cases.
  // "Connection: close" in each makes the next request open a new connection and take the next
  // response.
  for (const auto& c : cases) responses.push_back(c.response);
  TlsServer server(responses, ca);
  ConnectProxy proxy;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  // The proxy is set in both spellings. The no_proxy names are listed too, as an entry for
  // localhost there would make libcurl go around the proxy.
  testing::ScopedEnv env({{"https_proxy", proxy_url}, {"HTTPS_PROXY", proxy_url}, {"no_proxy", std::nullopt},
                          {"NO_PROXY", std::nullopt}, {"all_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt}});

  HttpClient client;
  const std::string origin = "https://localhost:" + std::to_string(server.port());
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = origin + "/first";
    request.ca_file = ca;
    // A promise accepts one value and throws on a second, so reporting the proxy's head as well as
    // the server's would not go unnoticed.
    auto head = std::make_shared<std::promise<HttpResponse>>();
    std::promise<Result<HttpResponse>> done;
    client.start(request, {.on_head = [head](const HttpResponse& h) { head->set_value(h); },
                           .on_done = [&done](Result<HttpResponse> r) { done.set_value(std::move(r)); }});
    const Result<HttpResponse> result = done.get_future().get();
    ASSERT_TRUE(result) << result.error();
    auto seen = head->get_future();
    // A zero wait: the head must have been delivered by the time on_done ran.
    ASSERT_EQ(seen.wait_for(0s), std::future_status::ready);
    const HttpResponse h = seen.get();
    EXPECT_EQ(h.status, c.status);
    EXPECT_TRUE(h.header(c.header).has_value()) << c.response;
    EXPECT_FALSE(h.header("Proxy-Agent").has_value()) << "the proxy's headers are not the server's";
    // "/next?x=1" is resolved against the request's URL, so its path replaces "/first" and the
    // origin stays. The 401 and the 200 must give no redirect.
    EXPECT_EQ(h.redirect_url, c.redirect ? std::optional(origin + *c.redirect) : std::nullopt);
    EXPECT_EQ(result->status, c.status);
    EXPECT_FALSE(result->header("Proxy-Agent").has_value());
  }
  EXPECT_EQ(proxy.tunnels(), 3) << "every request went through the proxy";
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_TRUE(server.requests()[0].starts_with("GET /first HTTP/1.1\r\n")) << server.requests()[0];
}

}  // namespace
}  // namespace melvora::http
