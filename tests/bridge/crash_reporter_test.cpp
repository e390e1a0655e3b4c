/*
 * Checks how a DSN string becomes an endpoint and how the reporter built from it delivers captured
 * messages. The two reporter tests aim a DSN at a local HTTP server, one that answers and one that
 * stays silent, so both delivery and the bounded wait at destruction are covered. Each polls the
 * server before destroying the reporter, because its result depends on the first report being
 * under way by then.
 */
#include "bridge/crash_reporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json.h"
#include "support/http_server.h"

namespace melvora {
namespace {

TEST(Dsn, ParsesTheEndpointOrRefusesIt) {
  auto ok = parse_dsn("https://0123456789abcdef0123456789ABCDEF@o1.ingest.example.com/42");
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->host, "o1.ingest.example.com");
  EXPECT_EQ((*ok)->project_id, "42");
  EXPECT_EQ((*ok)->store_url(), "https://o1.ingest.example.com/api/42/store/");

  // An empty DSN is a success that holds no endpoint, which keeps it apart from a malformed one,
  // which is an error.
  auto off = parse_dsn("");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->has_value());

  // Each entry breaks one thing: the overall shape, the key length, the numeric project id, the
  // host, and the scheme.
  for (const char* bad : {"nonsense", "https://short@host/1", "https://0123456789abcdef0123456789abcdef@host/x",
                          "https://0123456789abcdef0123456789abcdef@/1", "ftp://0123456789abcdef0123456789abcdef@h/1"}) {
    auto r = parse_dsn(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "invalid value for DSN");
  }
}

TEST(CrashReporter, PostsQueuedMessagesOffTheCallingThread) {
  testing::HttpServer server(std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
  auto dsn = parse_dsn("http://0123456789abcdef0123456789abcdef@" + server.origin().substr(7) + "/7");
  ASSERT_TRUE(dsn && *dsn) << server.origin();
  {
    CrashReporter reporter(*dsn, "korvanex-desktop@1.1.0", "production");
    reporter.capture(ReportLevel::Warning, "Desktop: failed to delete the autostart entry named Ostrana.");
    // Gives the request up to 500 × 10 ms = 5 s to arrive.
    for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& r = requests[0].raw;
  EXPECT_EQ(r.rfind("POST /api/7/store/ ", 0), 0u) << r;
  EXPECT_NE(r.find("X-Report-Key: 0123456789abcdef0123456789abcdef"), std::string::npos);
  // The body starts 4 characters after the start of the blank line that ends the headers.
  const Json body = Json::parse(r.substr(r.find("\r\n\r\n") + 4));
  EXPECT_EQ(body["message"], "Desktop: failed to delete the autostart entry named Ostrana.");
  EXPECT_EQ(body["level"], "warning");
  EXPECT_EQ(body["release"], "korvanex-desktop@1.1.0");
  EXPECT_EQ(body["environment"], "production");
}

TEST(CrashReporter, QuittingWaitsAboutTwoSecondsForAnUnreachableEndpoint) {
  testing::HttpServer silent([](testing::HttpServer::Connection& c) { c.wait_closed(); });
  auto dsn = parse_dsn("http://0123456789abcdef0123456789abcdef@" + silent.origin().substr(7) + "/7");
  ASSERT_TRUE(dsn && *dsn);
  auto reporter = std::make_unique<CrashReporter>(*dsn, "korvanex-desktop@1.1.0", "production");
  for (int i = 0; i < 3; ++i) reporter->capture(ReportLevel::Error, "Desktop: report " + std::to_string(i));
  for (int i = 0; i < 500 && silent.connections() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(silent.connections(), 1u);  // the first report hangs in flight
  const auto start = std::chrono::steady_clock::now();
  reporter.reset();
  const auto waited = std::chrono::steady_clock::now() - start;
  // Unbounded, this is 10 s per queued report (30 s here).
  EXPECT_LT(waited, CrashReporter::kDrainLimit + std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace melvora
