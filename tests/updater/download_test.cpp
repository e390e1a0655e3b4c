#include "updater/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "minisign_tool.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace melvora::updater {
namespace {

using namespace std::chrono_literals;
using Route = melvora::testing::HttpServer::Reply;

struct Recorded {
  std::vector<DownloadEvent> events;
  DownloadListener listener() {
    return [this](const DownloadEvent& e) { events.push_back(e); };
  }
  uint64_t progress_total() const {
    uint64_t n = 0;
    for (const auto& e : events)
      if (e.kind == DownloadEvent::Kind::Progress) n += e.chunk_length;
    return n;
  }
  size_t count(DownloadEvent::Kind kind) const {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](auto& e) { return e.kind == kind; }));
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  melvora::testing::HttpServer server;
  melvora::testing::TempDir dir{"melvora-download"};
  std::filesystem::path target = dir / "package.deb";
  std::string body = [] {
    std::string b;
    for (int i = 0; i < 300000; ++i) b += static_cast<char>('a' + i % 26);
    return b;
  }();
};

TEST_F(DownloadTest, StreamsIntoAPrivateFileWithAndWithoutALength) {
  for (const bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "with length" : "without length");
    std::filesystem::remove(target);
    server.route("/pkg", Route{200, body, with_length});
    Recorded rec;
    const Status got = download_file(server.origin() + "/pkg", target, rec.listener());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(melvora::testing::read_text(target), body);
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_GE(rec.events.size(), 3u);
    EXPECT_EQ(rec.events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(rec.events.front().content_length, with_length ? std::optional<uint64_t>(body.size()) : std::nullopt);
    EXPECT_EQ(rec.events.back().kind, DownloadEvent::Kind::Finished);
    EXPECT_EQ(rec.count(DownloadEvent::Kind::Started), 1u);
    EXPECT_EQ(rec.count(DownloadEvent::Kind::Finished), 1u);
    EXPECT_EQ(rec.progress_total(), body.size());
  }
}

TEST_F(DownloadTest, SlowButMovingTransferCompletesWithManyProgressEvents) {
  server.route("/pkg", Route{200, body.substr(0, 40000), true, 2000, 30ms});
  Recorded rec;
  const Status got = download_file(server.origin() + "/pkg", target, rec.listener());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(melvora::testing::read_text(target), body.substr(0, 40000));
  EXPECT_GE(rec.count(DownloadEvent::Kind::Progress), 10u);
  EXPECT_EQ(rec.progress_total(), 40000u);
}

TEST_F(DownloadTest, RefusalsLeaveNoFileBehind) {
  struct Case {
    const char* name;
    Route route;
    long stall_seconds;
    std::string expected_prefix;
  };
  Route cut{200, body, true};
  cut.cut_after = 100000;
  Route stalled{200, body, true, 1000, 2500ms};
  stalled.cut_after = 1000;
  const std::vector<Case> cases = {
      {"cut short", cut, 60, std::string(kCutShort) + ": 300000 baytın 100000 baytı alındı"},
      {"stalled", stalled, 1, kCutShort},
      {"not found", Route{404, "nope", true}, 60, "Güncelleme paketi indirilemedi (HTTP 404)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/pkg", c.route);
    Recorded rec;
    HttpOptions options;
    options.stall_seconds = c.stall_seconds;
    const Status got = download_file(server.origin() + "/pkg", target, rec.listener(), options);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with(c.expected_prefix)) << got.error();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(rec.count(DownloadEvent::Kind::Finished), 0u);
  }
}

// A tiny file system of our own, so that the disk really fills up.
TEST_F(DownloadTest, NoSpaceIsReportedBeforeAndDuringTheTransfer) {
  const auto small = dir / "small";
  std::filesystem::create_directory(small);
  if (melvora::testing::run_shell("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "'") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  for (const bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "announced length" : "no length");
    server.route("/pkg", Route{200, body, with_length});
    Recorded rec;
    const auto file = small / "package.deb";
    const Status got = download_file(server.origin() + "/pkg", file, rec.listener());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kNoSpace);
    EXPECT_FALSE(std::filesystem::exists(file));
    // With a length the refusal comes before a single byte is written.
    if (with_length) {
      EXPECT_EQ(rec.count(DownloadEvent::Kind::Progress), 0u);
    }
  }
  melvora::testing::run_shell("umount '" + small.string() + "'");
}

TEST_F(DownloadTest, OnlyWebSchemesAreFetched) {
  melvora::testing::write_text(dir / "local.deb", "local");
  Recorded rec;
  const Status got = download_file("file://" + (dir / "local.deb").string(), target, rec.listener());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with(kUnreachable)) << got.error();
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DownloadTest, FollowsUpToFiveRedirectsOverWebSchemesOnly) {
  auto redirect = [](int status, std::string location) {
    Route r{status, "moved body", true};
    r.headers = {{"Location", std::move(location)}};
    return r;
  };
  server.route("/a", redirect(302, "/b?x=1"));               // relative
  server.route("/b", redirect(301, server.origin() + "/pkg"));  // absolute
  server.route("/pkg", Route{200, body, true});
  Recorded rec;
  const Status got = download_file(server.origin() + "/a", target, rec.listener());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(melvora::testing::read_text(target), body);  // no redirect body mixed in
  EXPECT_EQ(rec.events.front().content_length, std::optional<uint64_t>(body.size()));
  EXPECT_EQ(rec.progress_total(), body.size());
  const auto targets = server.targets();
  EXPECT_EQ(std::vector<std::string>(targets.end() - 3, targets.end()),
            (std::vector<std::string>{"/a", "/b?x=1", "/pkg"}));

  auto answer = http_get(server.origin() + "/a");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, body);

  const struct {
    const char* name;
    std::string start;
  } refused[] = {{"a loop", "/loop"}, {"to a file", "/to-file"}};
  server.route("/loop", redirect(302, "/loop"));
  melvora::testing::write_text(dir / "local.deb", "local");
  server.route("/to-file", redirect(302, "file://" + (dir / "local.deb").string()));
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    Recorded refused_rec;
    const Status stopped = download_file(server.origin() + c.start, target, refused_rec.listener());
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().starts_with(kUnreachable)) << stopped.error();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(refused_rec.events.empty());
  }
  // The loop was given up after the first request and five redirects.
  const auto all = server.targets();
  EXPECT_EQ(std::count(all.begin(), all.end(), "/loop"), 6);
}

}  // namespace
}  // namespace melvora::updater
