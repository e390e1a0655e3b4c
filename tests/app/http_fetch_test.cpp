#include "app/http_fetch.h"

#include <gtest/gtest.h>

#include "support/canned_http_server.h"

namespace melvora {
namespace {

using testing::CannedServer;

TEST(HttpScope, OriginAndSubDomainPatterns) {
  const std::vector<std::string> scope = {"https://app.example.com/*", "https://*.example.com/*",
                                          "https://*.ingest.example.org/*"};
  struct Case {
    const char* url;
    bool allowed;
  };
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
  const std::vector<std::string> samples = {"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)};
  for (const std::string& s : samples) {
    auto d = base64_decode(base64_encode(s));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, s);
  }
  EXPECT_EQ(base64_encode("Melvora"), "TWVsdm9yYQ==");
  EXPECT_FALSE(base64_decode("@@@"));
}

TEST(HttpFetch, RedirectOutsideTheScopeIsNotFollowed) {
  CannedServer server({"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:1/steal\r\nContent-Length: 0\r\n\r\n"});
  FetchRequest req;
  req.url = server.origin() + "/start";
  auto r = http_fetch(req, {server.origin() + "/*"}, 10);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not allowed"), std::string::npos);
  EXPECT_NE(r.error().find("127.0.0.2"), std::string::npos);
}

TEST(HttpFetch, CarriesMethodHeadersBodyAndFollowsInScopeRedirects) {
  CannedServer server({"HTTP/1.1 307 Temporary Redirect\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n",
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
  EXPECT_EQ(server.requests()[1].rfind("POST /next", 0), 0u);
  EXPECT_NE(server.requests()[1].find("authorization: Bearer abc"), std::string::npos);
}

TEST(HttpFetch, RefusesOutOfScopeBeforeConnecting) {
  FetchRequest req;
  req.url = "https://elsewhere.invalid/";
  auto r = http_fetch(req, {"https://app.example.com/*"}, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "url not allowed on the configured scope: https://elsewhere.invalid/");
}

}  // namespace
}  // namespace melvora
