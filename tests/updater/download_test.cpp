/*
 * Drives download_file, and http_get once, against a local HTTP server whose replies can be
 * slowed, cut off or redirected. Each test sets up routes, runs one or more downloads into a
 * temporary directory while Recorded collects the events, then compares the error, the file on
 * disk and the events. The common rule is that a failed download returns its reason, leaves no
 * target file and sends no Finished event. Two tests mount a small tmpfs to get a file system that
 * really runs out of room, and are skipped where mounting fails.
 */
#include "updater/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "update_verify/minisign_tool.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace melvora::updater {
namespace {

using namespace std::chrono_literals;
using Route = melvora::testing::HttpServer::Reply;

// Collects events without a lock, so the listener and anything reading the events during a
// transfer must not run at the same time.
struct Recorded {
  std::vector<DownloadEvent> events;
  DownloadListener listener() {
    // Captures this, so the Recorded object must stay in place and outlive the download.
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
  // Built from dir, so it has to be declared after it.
  std::filesystem::path target = dir / "package.deb";
  // The test server speaks plain http on loopback, as a development build's stand-in does.
  static HttpOptions options() {
    HttpOptions o;
    o.allow_loopback_http = true;
    return o;
  }
  std::string body = [] {
    std::string b;
    // The alphabet repeats every 26 bytes, so a lost, doubled or swapped chunk normally shows up
    // in the comparison as well as in the length.
    for (int i = 0; i < 300000; ++i) b += static_cast<char>('a' + i % 26);
    return b;
  }();
};

TEST_F(DownloadTest, StreamsIntoAPrivateFileWithAndWithoutALength) {
  for (const bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "with length" : "without length");
    // The second pass must create the file afresh, or the mode check below would see the one from
    // the first pass.
    std::filesystem::remove(target);
    server.route("/pkg", Route{200, body, with_length});
    Recorded rec;
    const Status got = download_file(server.origin() + "/pkg", target, rec.listener(), options());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(melvora::testing::read_text(target), body);
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file-type bits and leaves the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Started, at least one Progress and Finished. It is an ASSERT because front() and back() need
    // a non-empty list.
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
  // 40000 bytes in pieces of 2000 make 20 pieces with 30 ms pauses. The check for 10 Progress
  // events leaves room for pieces that arrive together.
  server.route("/pkg", Route{200, body.substr(0, 40000), true, 2000, 30ms});
  Recorded rec;
  const Status got = download_file(server.origin() + "/pkg", target, rec.listener(), options());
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
  // The reply announces 300000 bytes but ends after 100000, which are the two numbers in the
  // expected message.
  cut.cut_after = 100000;
  // The 2500 ms pause is longer than the one-second stall limit of its row. The other rows use 60
  // s so that this limit plays no part in them.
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
    HttpOptions o = options();
    o.stall_seconds = c.stall_seconds;
    const Status got = download_file(server.origin() + "/pkg", target, rec.listener(), o);
    ASSERT_FALSE(got);
    // A prefix is enough because a message may continue with details such as byte counts.
    EXPECT_TRUE(got.error().starts_with(c.expected_prefix)) << got.error();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(rec.count(DownloadEvent::Kind::Finished), 0u);
  }
}

// A tiny file system of our own, so that the disk really fills up.
TEST_F(DownloadTest, NoSpaceIsReportedBeforeAndDuringTheTransfer) {
  const auto small = dir / "small";
  std::filesystem::create_directory(small);
  // Mounting usually needs root, so a refusal skips the test instead of failing it.
  if (melvora::testing::run_shell("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "'") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  // The body of 300000 bytes cannot fit in 64 KiB. With a length this is known up front; without
  // one it is found while writing, and the partial file must still go.
  for (const bool with_length : {true, false}) {
    SCOPED_TRACE(with_length ? "announced length" : "no length");
    server.route("/pkg", Route{200, body, with_length});
    Recorded rec;
    const auto file = small / "package.deb";
    const Status got = download_file(server.origin() + "/pkg", file, rec.listener(), options());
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
  // The file exists, so the refusal must come from the scheme and not from a missing file.
  melvora::testing::write_text(dir / "local.deb", "local");
  Recorded rec;
  const Status got = download_file("file://" + (dir / "local.deb").string(), target, rec.listener(), options());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kInsecureUrl);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DownloadTest, FollowsUpToFiveRedirectsOverWebSchemesOnly) {
  auto redirect = [](int status, std::string location) {
    // The redirect has a body of its own, so that any of it leaking into the package would be
    // noticed.
    Route r{status, "moved body", true};
    r.headers = {{"Location", std::move(location)}};
    return r;
  };
  server.route("/a", redirect(302, "/b?x=1"));               // relative
  server.route("/b", redirect(301, server.origin() + "/pkg"));  // absolute
  server.route("/pkg", Route{200, body, true});
  Recorded rec;
  const Status got = download_file(server.origin() + "/a", target, rec.listener(), options());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(melvora::testing::read_text(target), body);  // no redirect body mixed in
  // The Started event must describe the final reply, not the 10 bytes of "moved body".
  EXPECT_EQ(rec.events.front().content_length, std::optional<uint64_t>(body.size()));
  EXPECT_EQ(rec.progress_total(), body.size());
  const auto targets = server.targets();
  // The last three requests show the order of the hops, and that the query string of the relative
  // location was kept.
  EXPECT_EQ(std::vector<std::string>(targets.end() - 3, targets.end()),
            (std::vector<std::string>{"/a", "/b?x=1", "/pkg"}));

  // The plain GET must follow the same chain and return only the last reply.
  auto answer = http_get(server.origin() + "/a", options());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, body);

  const struct {
    const char* name;
    std::string start;
    std::string expected_prefix;
  } refused[] = {{"a loop", "/loop", kUnreachable}, {"to a file", "/to-file", kForeignRedirect}};
  server.route("/loop", redirect(302, "/loop"));
  melvora::testing::write_text(dir / "local.deb", "local");
  server.route("/to-file", redirect(302, "file://" + (dir / "local.deb").string()));
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // Clears the package left by the successful download above, which would otherwise fail the
    // existence check.
    std::filesystem::remove(target);
    Recorded refused_rec;
    const Status stopped = download_file(server.origin() + c.start, target, refused_rec.listener(), options());
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().starts_with(c.expected_prefix)) << stopped.error();
    EXPECT_FALSE(std::filesystem::exists(target));
    // Not even Started is sent, because no final reply was ever reached.
    EXPECT_TRUE(refused_rec.events.empty());
  }
  // The loop was given up after the first request and five redirects.
  const auto all = server.targets();
  EXPECT_EQ(std::count(all.begin(), all.end(), "/loop"), 6);
}

// What a hostile or broken endpoint may try; each is refused with its reason and leaves no file.
TEST_F(DownloadTest, HostileEndpointsAreRefused) {
  // It listens on its own port, which is enough to make it a different origin although the host is
  // the same.
  melvora::testing::HttpServer other;  // another origin
  other.route("/pkg", Route{200, body, true});
  auto redirect = [](std::string location) {
    Route r{302, "", true};
    r.headers = {{"Location", std::move(location)}};
    return r;
  };
  // Keeps the colon, so the result can be put straight after a host name.
  const std::string port = server.origin().substr(server.origin().rfind(':'));
  server.route("/pkg", Route{200, body, true});
  server.route("/pkg-no-length", Route{200, body, false});
  server.route("/to-other", redirect(other.origin() + "/pkg"));
  // Same port but a different host name, so the refusal has to come from comparing names and not
  // from where the request would end up.
  server.route("/to-other-name", redirect("http://localhost" + port + "/pkg"));
  // 200 pieces of 100 bytes, 100 ms apart, take about 20 s. Data keeps moving, so the one-second
  // deadline has to end it and not the stall limit.
  server.route("/trickle", Route{200, body.substr(0, 20000), true, 100, std::chrono::milliseconds(100)});

  struct Case {
    const char* name;
    std::string url;
    std::function<void(HttpOptions&)> adjust;
    std::string expected_prefix;
    // False where the URL itself is refused, which must happen before any request goes out.
    bool reaches_server;
  };
  // 100000 is below the 300000 bytes of the body, so both the announced and the unannounced length
  // exceed it.
  const auto cap = [](HttpOptions& o) { o.max_bytes = 100000; };
  const std::vector<Case> cases = {
      {"plain http outside a development build", server.origin() + "/pkg",
       [](HttpOptions& o) { o.allow_loopback_http = false; }, kInsecureUrl, false},
      {"plain http to a host that is not loopback", "http://updates.melvora.invalid/pkg", {}, kInsecureUrl, false},
      {"plain http to a name that only looks like loopback", "http://127.0.0.1.melvora.invalid/pkg", {}, kInsecureUrl,
       false},
      {"redirect to another origin", server.origin() + "/to-other", {}, kForeignRedirect, true},
      {"redirect to another host name", server.origin() + "/to-other-name", {}, kForeignRedirect, true},
      {"announced length above the cap", server.origin() + "/pkg", cap, kTooLarge, true},
      {"no length, body above the cap", server.origin() + "/pkg-no-length", cap, kTooLarge, true},
      {"a trickle past the deadline", server.origin() + "/trickle",
       [](HttpOptions& o) { o.deadline = std::chrono::seconds(1); }, kTooSlow, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    // The server keeps its requests across rows, so each row compares with the count from before
    // it.
    const size_t before = server.requests().size();
    HttpOptions o = options();
    // Rows with {} hold an empty std::function, and calling that would throw.
    if (c.adjust) c.adjust(o);
    Recorded rec;
    const auto started = std::chrono::steady_clock::now();
    const Status got = download_file(c.url, target, rec.listener(), o);
    EXPECT_FALSE(got);
    if (got) continue;  // every row reports on its own
    EXPECT_TRUE(got.error().starts_with(c.expected_prefix)) << got.error();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(rec.count(DownloadEvent::Kind::Finished), 0u);
    // Holds for the row without a length too: bytes are counted as they arrive, and progress may
    // not pass the cap.
    EXPECT_LE(rec.progress_total(), 100000u);
    EXPECT_EQ(server.requests().size() > before, c.reaches_server);
    // Well under the 20 s of the full trickle, so a deadline that is not enforced fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
  // The redirect target was never contacted; refusing after the request would be too late.
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(DownloadTest, CancelStopsTheTransferAndRemovesTheFile) {
  // 300 pieces at 20 ms would take about 6 s, so plenty is left when the cancel predicate turns
  // true after the first Progress event.
  server.route("/pkg", Route{200, body, true, 1000, std::chrono::milliseconds(20)});
  Recorded rec;
  const Status got = download_file(server.origin() + "/pkg", target, rec.listener(), options(),
                                   [&] { return rec.count(DownloadEvent::Kind::Progress) > 0; });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kCancelled);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_LT(rec.progress_total(), body.size());
}

// Free space is watched as the bytes come, not only against an announced length: the download
// stops while the file system still keeps its reserve.
TEST_F(DownloadTest, StopsBeforeTheFileSystemRunsLowWithoutALength) {
  const auto small = dir / "small";
  std::filesystem::create_directory(small);
  if (melvora::testing::run_shell("mount -t tmpfs -o size=2m tmpfs '" + small.string() + "'") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  std::string big;
  // 1.5 million bytes would fit in the 2 MiB file system but not beside the 1 MiB reserve, so it
  // is the reserve that has to stop the download.
  for (int i = 0; i < 1500000; ++i) big += static_cast<char>('a' + i % 26);
  server.route("/pkg", Route{200, big, false, 64 * 1024});
  HttpOptions o = options();
  o.free_space_reserve = 1u << 20;
  Recorded rec;
  const auto file = small / "package.deb";
  const Status got = download_file(server.origin() + "/pkg", file, rec.listener(), o);
  // Unmounted before the assertions, since a failed ASSERT leaves the test at once and would leave
  // the mount behind.
  melvora::testing::run_shell("umount '" + small.string() + "'");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kNoSpace);
  // It stopped once the reserve was reached (checked every MiB), with the reserve still free.
  EXPECT_GE(rec.progress_total(), 1u << 20);
  // 2 MiB less the 1 MiB reserve, plus 128 KiB for two pieces in flight, is 1179648 bytes, clearly
  // below the full body.
  EXPECT_LT(rec.progress_total(), (2u << 20) - o.free_space_reserve + (128u << 10));
}

}  // namespace
}  // namespace melvora::updater
