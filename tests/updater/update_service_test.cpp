/*
 * Runs the updater against a loopback HTTP server and a dpkg root inside a temporary folder, with
 * real packages that are built and signed in the fixture's setup. A test publishes package bytes
 * with server_.route() and the update answer with offer(), calls check() to get a rid, and hands
 * that rid to download(), install() or download_and_install(). The table tests that install call
 * reset_root() before each row, so every row starts from version 1.1.0. Results are read from the
 * returned error, the files and dpkg status below root_, and marker files that the installer
 * commands touch. temp_parent_ holds the downloads, so counting its entries shows what was left
 * behind.
 */
#include "updater/update_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "build_config.h"
#include "update_verify/minisign_tool.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "update_verify/install_helper.h"
#include "update_verify/minisign.h"

namespace melvora::updater {
namespace {

using melvora::testing::read_text;
using Route = melvora::testing::HttpServer::Reply;
using melvora::testing::run_shell;
using melvora::testing::write_text;

// Missing parts and parts that aren't numbers count as zero, so "1.2" equals "1.2.0" and "1.x.3"
// equals "1.0.3". A fourth part is ignored. Parts compare as numbers: 1.10.0 is above 1.9.0,
// though a text comparison would put it below.
TEST(VersionCompare, ByThreeNumericParts) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"1.2.0", "1.1.0", 1},  {"1.1.0", "1.2.0", -1}, {"1.2", "1.2.0", 0},   {"1.10.0", "1.9.0", 1},
      {"1.2.0.9", "1.2.0", 0}, {"1.x.3", "1.0.3", 0},  {"", "0.0.0", 0},     {"2", "1.99.99", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

using melvora::testing::base64_encode;
using melvora::testing::release_comment;

// A test root with its own dpkg database, where "melvora" 1.1.0 is installed beside a package
// that owns a file the broken update also ships.
class UpdaterTest : public ::testing::Test {
 protected:
  // What the endpoint template in config() expands to, without its query. offer() replies under
  // this path, so it must change together with the template, current_version or arch.
  static constexpr const char* kRoute = "/api/app/desktop-update/linux/x86_64/1.1.0";

  // The key pair comes first because the signatures below need it, and each package must be built
  // before it is signed.
  void SetUp() override {
    if (!melvora::testing::have_minisign() || run_shell("dpkg-deb --version") != 0)
      GTEST_SKIP() << "minisign or dpkg-deb missing";
    key_ = melvora::testing::make_key_pair(dir_.path(), "key");
    build_package("melvora", "1.1.0", "v1.1.0", {}, dir_ / "old.deb");
    build_package("melvora-shared", "1.0.0", "", {"usr/share/melvora/shared.txt"}, dir_ / "shared.deb");
    build_package("melvora", "1.2.0", "v1.2.0", {}, dir_ / "new.deb");
    // Ships the file that melvora-shared already owns, so dpkg refuses to overwrite it and the
    // install fails after the installer has started.
    build_package("melvora", "1.2.0", "v1.2.0", {"usr/share/melvora/shared.txt"}, dir_ / "conflict.deb");
    // The signed comment names a version and a file name, and the updater compares both with the
    // offer. A package must therefore be served under the name given here, or it fails for the
    // wrong reason.
    good_sig_ = melvora::testing::sign(key_, dir_ / "new.deb", false, release_comment("1.2.0", "new.deb"));
    conflict_sig_ = melvora::testing::sign(key_, dir_ / "conflict.deb", false, release_comment("1.2.0", "conflict.deb"));
    // Has the same name and version as new.deb and no signature. Just its binary's text tells
    // which of the two was installed.
    build_package("melvora", "1.2.0", "evil", {}, dir_ / "evil.deb");
    // An earlier release, signed by us under the same file name: genuine, but a step back.
    old_sig_ = melvora::testing::sign(key_, dir_ / "old.deb", false, release_comment("1.1.0", "new.deb"));
    // Must exist before the tests look into it: is_empty() and directory_iterator throw on a
    // missing folder.
    std::filesystem::create_directory(temp_parent_);
  }

  // Packs a minimal package. binary is the text of usr/bin/melvora; each path in extra becomes a
  // file that holds the package name.
  void build_package(const std::string& name, const std::string& version, const std::string& binary,
                     const std::vector<std::string>& extra, const std::filesystem::path& out) {
    // Named after the output file, not the package: new.deb, conflict.deb and evil.deb share a
    // name and version, and one common tree would mix their files.
    const auto tree = dir_ / ("tree-" + out.stem().string());
    std::filesystem::create_directories(tree / "DEBIAN");
    write_text(tree / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                            "\nArchitecture: all\nMaintainer: Test <t@example.com>\nDescription: t\n");
    // Left out for melvora-shared. If both packages shipped this file, reset_root() could not
    // install them side by side.
    if (!binary.empty()) {
      std::filesystem::create_directories(tree / "usr/bin");
      write_text(tree / "usr/bin/melvora", binary + "\n");
    }
    for (const auto& f : extra) {
      std::filesystem::create_directories((tree / f).parent_path());
      write_text(tree / f, name + "\n");
    }
    // --root-owner-group records the files as owned by root although an ordinary user builds the
    // package.
    ASSERT_EQ(run_shell("dpkg-deb -b --root-owner-group '" + tree.string() + "' '" + out.string() + "'"), 0);
  }

  // A fresh root holding the old version.
  void reset_root() {
    // Removes what the last row installed, including dpkg's records; on the first call there is no
    // folder yet, which remove_all accepts.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "var/lib/dpkg/info");
    std::filesystem::create_directories(root_ / "var/lib/dpkg/updates");
    // An empty status file is a valid database with no packages; dpkg expects the file and the
    // folders above to be there.
    write_text(root_ / "var/lib/dpkg/status", "");
    // The shared package has to be installed as well, otherwise conflict.deb would meet no owner
    // of its extra file and would install.
    for (const char* pkg : {"old.deb", "shared.deb"})
      ASSERT_EQ(run_shell(dpkg() + " -i '" + (dir_ / pkg).string() + "'"), 0);
  }
  // --force-not-root lets dpkg try the install as an ordinary user; --root keeps the database and
  // files below root_.
  std::string dpkg() const { return "dpkg --root='" + root_.string() + "' --force-not-root"; }
  // Reads the version from dpkg's status text, or returns "" when the package has no entry.
  std::string installed_version() const {
    const std::string status = read_text(root_ / "var/lib/dpkg/status");
    // The newline in the search text matters: without it "Package: melvora-shared" would match
    // too.
    const auto at = status.find("Package: melvora\n");
    if (at == std::string::npos) return "";
    // Searching from the package's own entry skips versions of packages listed before it.
    // "Version: " has 9 characters, so with "Version: 1.1.0" at v the newline is at v + 14 and the
    // length is 14 - 9 = 5.
    const auto v = status.find("Version: ", at);
    return status.substr(v + 9, status.find('\n', v) - v - 9);
  }

  // Settings for an updater that believes it is 1.1.0. Tests that don't install pass an empty
  // installer.
  UpdateConfig config(std::vector<std::string> installer) const {
    UpdateConfig c;
    c.endpoint = server_.origin() + "/api/app/desktop-update/{{target}}/{{arch}}/{{current_version}}?app=korvanex";
    // The public half of the fixture's key pair, so signatures made with key_ are the ones that
    // verify.
    c.public_key = key_.setting();
    c.current_version = "1.1.0";
    c.arch = "x86_64";
    c.installer = std::move(installer);
    c.temp_parent = temp_parent_;
    c.http.allow_loopback_http = true;  // the test server
    return c;
  }
  // The word after an sh -c script becomes $0, so the second "sh" fills that place and the package
  // path, put in for the placeholder, arrives as $1. exec replaces the shell with dpkg, whose exit
  // status then ends the command.
  std::vector<std::string> dpkg_installer() const {
    // The marker tells whether the installer ever ran.
    return {"sh", "-c", "touch '" + marker_.string() + "' && exec dpkg --root='" + root_.string() +
                            "' --force-not-root -i \"$1\"",
            "sh", kPackagePlaceholder};
  }
  // Publishes the answer for the next check(); a later call replaces it. The signature travels as
  // base64 of the minisign text, so callers pass the plain text.
  void offer(const std::string& url, const std::string& signature, const std::string& version = "1.2.0") {
    nlohmann::json answer = {{"version", version}, {"notes", "Yenilikler"}, {"pub_date", "2025-05-01T10:00:00Z"},
                             {"url", url}, {"signature", base64_encode(signature)}};
    server_.route(kRoute, Route{200, answer.dump(), true});
  }

  // Must stay the first member: the three paths below are initialised from it, and members are
  // destroyed in reverse order, so the folder outlives the server.
  melvora::testing::TempDir dir_{"melvora-updater"};
  std::filesystem::path root_ = dir_ / "root";
  std::filesystem::path temp_parent_ = dir_ / "tmp";
  std::filesystem::path marker_ = dir_ / "installer-ran";
  melvora::testing::HttpServer server_;
  melvora::testing::KeyPair key_;
  std::string good_sig_, conflict_sig_, old_sig_;
  SpawnProcessRunner runner_;
};

// A check has three outcomes: an error, success without an update, and success with one. One
// updater serves all rows, which also shows that a failed check doesn't spoil the next.
TEST_F(UpdaterTest, CheckFillsTheEndpointAndOffersOnlyNewerVersions) {
  Updater updater(config({}), runner_);
  offer(server_.origin() + "/new.deb", good_sig_);
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  // The outer value says the check worked, the inner one that there is an update. Both are
  // asserted before the double dereference below.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "1.2.0");
  EXPECT_EQ((*found)->current_version, "1.1.0");
  EXPECT_EQ((*found)->body, "Yenilikler");
  // The latest request must show all three placeholders filled and the configured query kept.
  EXPECT_EQ(server_.targets().back(), "/api/app/desktop-update/linux/x86_64/1.1.0?app=korvanex");
  // The handle's JSON has its own names: the answer's pub_date comes out as date, and the running
  // version as currentVersion.
  const Json handle = to_handle_json(**found);
  EXPECT_EQ(handle["currentVersion"], "1.1.0");
  EXPECT_EQ(handle["date"], "2025-05-01T10:00:00Z");

  struct Case {
    const char* name;
    Route route;
    std::optional<std::string> error;  // nullopt: answers "no update"
  };
  // The rows with an equal or lower version have no signature and still count as "no update". The
  // path-like version is refused as a bad answer although it begins with a higher number.
  const std::vector<Case> cases = {
      {"204", Route{204, "", false}, std::nullopt},
      {"same version", Route{200, R"({"version":"1.1.0","url":"http://x/p.deb"})"}, std::nullopt},
      {"older version", Route{200, R"({"version":"1.0.9","url":"http://x/p.deb"})"}, std::nullopt},
      {"not JSON", Route{200, "<html>"}, std::string(kBadAnswer)},
      {"version that is a path", Route{200, R"({"version":"2.0.0/../../x","url":"http://x/p.deb"})"},
       std::string(kBadAnswer)},
      {"server error", Route{500, "boom"}, std::string("Güncelleme sunucusu hata döndürdü (HTTP 500)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route(kRoute, c.route);
    auto got = updater.check();
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_FALSE(*got);
    }
  }
}

TEST_F(UpdaterTest, InstallsIntoTheRootOrLeavesTheOldVersionIntact) {
  const std::string new_bytes = read_text(dir_ / "new.deb");
  // Flipping one bit keeps the size unchanged, so a length check can't notice it and the signature
  // has to.
  std::string tampered = new_bytes;
  tampered[tampered.size() / 2] ^= 0x40;
  // The reply ends after half the body, for instance 500 of 1000 bytes. The updater must report
  // this as a short download, not as a bad signature.
  Route cut{200, new_bytes, true};
  cut.cut_after = new_bytes.size() / 2;
  server_.route("/new.deb", Route{200, new_bytes});
  // Served under the signed file name, so that only the bytes are wrong.
  server_.route("/tampered/new.deb", Route{200, tampered});
  server_.route("/cut/new.deb", cut);
  server_.route("/conflict.deb", Route{200, read_text(dir_ / "conflict.deb")});

  struct Case {
    const char* name;
    std::string path;
    std::string signature;
    std::vector<std::string> installer;
    std::optional<std::string> error_prefix;  // nullopt: installs 1.2.0
    // Whether the marker must exist afterwards. It is false where the updater has to stop before
    // starting the installer.
    bool installer_runs;
  };
  // pkexec exits with 126 when the user dismisses its dialog, so the declined row imitates that
  // status. The file-conflict row gives a prefix that ends in a colon, because the error goes on
  // with more text.
  const std::vector<Case> cases = {
      {"tampered package", "/tampered/new.deb", good_sig_, dpkg_installer(), std::string(kTampered), false},
      {"no signature", "/new.deb", "", dpkg_installer(), std::string(kNoSignature), false},
      {"download cut short", "/cut/new.deb", good_sig_, dpkg_installer(), std::string(kCutShort), false},
      {"package missing on the server", "/gone/new.deb", good_sig_, dpkg_installer(),
       std::string("Güncelleme paketi indirilemedi (HTTP 404)"), false},
      {"user declined the prompt", "/new.deb", good_sig_,
       {"sh", "-c", "touch '" + marker_.string() + "'; exit 126", "sh", kPackagePlaceholder}, std::string(kDeclined),
       true},
      {"installer fails half-way (file conflict)", "/conflict.deb", conflict_sig_, dpkg_installer(),
       std::string(kInstallFailed) + ": ", true},
      {"installs", "/new.deb", good_sig_, dpkg_installer(), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed in every row: the last one installs 1.2.0, and a row added after it would otherwise
    // start from the new version.
    reset_root();
    // A marker from an earlier row would make this row look as if its installer had run.
    std::filesystem::remove(marker_);
    const std::string old_binary = read_text(root_ / "usr/bin/melvora");
    ASSERT_EQ(old_binary, "v1.1.0\n");

    Updater updater(config(c.installer), runner_);
    offer(server_.origin() + c.path, c.signature);
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    std::vector<std::string> events;
    // The rid from check() selects the offer to download. Events are recorded by name so that
    // their order can be checked below.
    const Status got = updater.download_and_install((*found)->rid, [&](const DownloadEvent& e) {
      events.push_back(e.kind == DownloadEvent::Kind::Started    ? "Started"
                       : e.kind == DownloadEvent::Kind::Progress ? "Progress"
                                                                 : "Finished");
    });

    EXPECT_EQ(std::filesystem::exists(marker_), c.installer_runs);
    if (c.error_prefix) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(*c.error_prefix)) << got.error();
      // In the conflict row dpkg has already begun unpacking a package that also ships this
      // binary, so the check shows that the old file is back in place.
      EXPECT_EQ(read_text(root_ / "usr/bin/melvora"), old_binary);
      EXPECT_EQ(installed_version(), "1.1.0");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(read_text(root_ / "usr/bin/melvora"), "v1.2.0\n");
      EXPECT_EQ(installed_version(), "1.2.0");
      ASSERT_FALSE(events.empty());
      // Just the ends are fixed; how many Progress events come between them is left open.
      EXPECT_EQ(events.front(), "Started");
      EXPECT_EQ(events.back(), "Finished");
    }
    // Nothing of the download is left behind, whatever happened.
    EXPECT_TRUE(std::filesystem::is_empty(temp_parent_));
  }
}

// A download's folders below the temporary parent.
size_t folders_in(const std::filesystem::path& parent) {
  // Counts direct entries without descending. The {} is a default-made directory_iterator, which
  // is the end of the range.
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(parent), {}));
}

// These signatures come from the right key, yet their comments don't fit the offer. The last row
// pairs old.deb's signature with new.deb's bytes, and the expected error shows that the comment's
// version 1.1.0 is reported rather than the mismatched bytes.
TEST_F(UpdaterTest, TheSignedCommentMustNameTheOfferedVersionAndFile) {
  // The same bytes, signed three ways; only the first names what is offered (1.2.0, new.deb).
  const std::string bytes = read_text(dir_ / "new.deb");
  server_.route("/new.deb", Route{200, bytes});
  server_.route("/other/melvora_1.2.0.deb", Route{200, bytes});
  // A copy has the same bytes, so its signatures also fit what /new.deb serves, and just the
  // comment differs.
  write_text(dir_ / "copy.deb", bytes);
  const std::string for_130 = melvora::testing::sign(key_, dir_ / "copy.deb", false, release_comment("1.3.0", "new.deb"));
  const std::string plain = melvora::testing::sign(key_, dir_ / "copy.deb");  // minisign's own comment
  // The file name to compare is the last part of the URL path: good_sig_ names new.deb, so the
  // same bytes under melvora_1.2.0.deb are refused.
  const struct {
    const char* name;
    std::string path, signature, version;
  } refused[] = {
      {"signed for another version", "/new.deb", for_130, "1.2.0"},
      {"signed for another file", "/other/melvora_1.2.0.deb", good_sig_, "1.2.0"},
      {"comment without version", "/new.deb", plain, "1.2.0"},
      {"old release offered as new", "/new.deb", old_sig_, "1.2.0"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    reset_root();
    std::filesystem::remove(marker_);
    Updater updater(config(dpkg_installer()), runner_);
    offer(server_.origin() + c.path, c.signature, c.version);
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    const Status got = updater.download_and_install((*found)->rid, [](const DownloadEvent&) {});
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with(kNotThisRelease)) << got.error();
    EXPECT_FALSE(std::filesystem::exists(marker_));
    EXPECT_EQ(installed_version(), "1.1.0");
    EXPECT_TRUE(std::filesystem::is_empty(temp_parent_));
  }
}

TEST_F(UpdaterTest, OneDownloadAtATimeAndNoPackageOutlivesItsUse) {
  const std::string bytes = read_text(dir_ / "new.deb");
  // Slow enough for the calls below to find the download running. With 1000 bytes a piece is 1000
  // / 8 + 1 = 126, which makes 8 pieces and 7 pauses, about a second.
  server_.route("/new.deb", Route{200, bytes, true, bytes.size() / 8 + 1, std::chrono::milliseconds(150)});
  Updater updater(config(dpkg_installer()), runner_);
  offer(server_.origin() + "/new.deb", good_sig_);
  auto found = updater.check();
  ASSERT_TRUE(found && *found);
  const uint32_t rid = (*found)->rid;
  EXPECT_FALSE(updater.cancel());  // nothing runs yet

  // Set from the download's callback and read on this thread. Once an event has arrived the first
  // download is surely running, so the calls below can't overtake it.
  std::atomic<bool> started{false};
  // Result needs a starting value; the thread overwrites it, and it is not read until after
  // join().
  Result<std::filesystem::path> first = fail("not run");
  std::thread slow([&] { first = updater.download(rid, [&](const DownloadEvent&) { started = true; }); });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // This call and the next two must be refused at once, without waiting for the first download or
  // disturbing it.
  auto second = updater.download(rid, [](const DownloadEvent&) {});
  const Status install = updater.install(rid);
  const Status both = updater.download_and_install(rid, [](const DownloadEvent&) {});
  // Join before any ASSERT: a failed one returns from the test, and destroying a thread that is
  // still joinable ends the process.
  slow.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kBusy);
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), kBusy);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), kBusy);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(folders_in(temp_parent_), 1u);

  // A second download replaces the first, which is removed.
  server_.route("/new.deb", Route{200, bytes});
  auto again = updater.download(rid, [](const DownloadEvent&) {});
  ASSERT_TRUE(again) << again.error();
  // Each download has its own folder, the package's parent, and the whole folder must go, not just
  // the file.
  EXPECT_FALSE(std::filesystem::exists(first->parent_path()));
  EXPECT_EQ(folders_in(temp_parent_), 1u);

  // Never installed: gone when the updater is (the app discards it at exit).
  updater.discard_pending();
  EXPECT_TRUE(std::filesystem::is_empty(temp_parent_));
  // The rid still works after its package was discarded, so no new check() is needed.
  auto last = updater.download(rid, [](const DownloadEvent&) {});
  ASSERT_TRUE(last) << last.error();
  {
    // The inner scope ends this updater's life. Its destructor must remove its own folder and
    // leave the other updater's, so the count goes from 2 back to 1.
    Updater other(config(dpkg_installer()), runner_);
    offer(server_.origin() + "/new.deb", good_sig_);
    auto offered = other.check();
    ASSERT_TRUE(offered && *offered);
    ASSERT_TRUE(other.download((*offered)->rid, [](const DownloadEvent&) {}));
    EXPECT_EQ(folders_in(temp_parent_), 2u);
  }
  EXPECT_EQ(folders_in(temp_parent_), 1u);
}

TEST_F(UpdaterTest, CancelStopsTheRunningDownload) {
  const std::string bytes = read_text(dir_ / "new.deb");
  // Small pieces keep the download running for long: 640 bytes would be 10 pieces with 9 pauses,
  // 900 ms.
  server_.route("/new.deb", Route{200, bytes, true, 64, std::chrono::milliseconds(100)});
  Updater updater(config(dpkg_installer()), runner_);
  offer(server_.origin() + "/new.deb", good_sig_);
  auto found = updater.check();
  ASSERT_TRUE(found && *found);
  std::atomic<bool> started{false};
  Status got;
  std::thread t([&] {
    got = updater.download_and_install((*found)->rid, [&](const DownloadEvent&) { started = true; });
  });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // True because a download was running. The same call after the join returns false, so the
  // updater is idle again.
  EXPECT_TRUE(updater.cancel());
  t.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kCancelled);
  // Cancelling during the download must also stop the install step that would have followed.
  EXPECT_FALSE(std::filesystem::exists(marker_));
  EXPECT_TRUE(std::filesystem::is_empty(temp_parent_));
  EXPECT_FALSE(updater.cancel());
}

// The privileged side through its real path: the app's installer starts the helper (as pkexec
// would), the helper installs into the dpkg test root. Someone with the user's rights swaps the
// package at each point between download and install; only the verified bytes may ever land.
TEST_F(UpdaterTest, ASwapAnywhereBetweenDownloadAndInstallNeverInstallsOtherBytes) {
  if (!build::kDevBuild) GTEST_SKIP() << "the helper reads its test settings in development builds only";
  const std::string new_bytes = read_text(dir_ / "new.deb");
  server_.route("/new.deb", Route{200, new_bytes});
  const auto work = dir_ / "root-only";
  const auto dpkg_ran = dir_ / "dpkg-ran";
  const auto package_path = dir_ / "package-path";  // where the wrapper tells the later swap to look
  const std::string evil = (dir_ / "evil.deb").string();
  // The swap is done by a shell command, which needs the older signature as a file to copy.
  write_text(dir_ / "old.sig", old_sig_);

  // The three hooks follow the order of events: before install() is called, in the wrapper before
  // the helper starts, and in the command the helper runs to install.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& package)> before_install;  // as the user, before the prompt
    std::string at_prompt;   // shell, as the user, while the prompt is open: $1 package, $2 signature
    std::string after_copy;  // shell, once the helper verified its copy: the user's file is at $P
    std::optional<std::string> error;  // nullopt: 1.2.0 installed from the verified bytes
  };
  // The older release has a genuine signature, so the version check has to refuse it. The last row
  // succeeds because the helper installs its own copy, which a change to the user's file can't
  // reach.
  const std::vector<Case> cases = {
      {"package changed before install is asked",
       [&](const auto& p) { std::filesystem::copy_file(evil, p, std::filesystem::copy_options::overwrite_existing); },
       "", "", std::string(kTampered)},
      {"package changed while the password prompt is open", {}, "cp '" + evil + "' \"$1\"", "",
       std::string(kTampered)},
      {"package replaced by a link to another file", {}, "ln -sf '" + evil + "' \"$1\"", "",
       std::string(helper::kUnreadablePackage)},
      {"package and signature replaced by an older signed release", {},
       "cp '" + (dir_ / "old.deb").string() + "' \"$1\" && cp '" + (dir_ / "old.sig").string() + "' \"$2\"", "",
       std::string(helper::kNotNewer)},
      {"package changed after the helper verified its copy", {}, "", "cp '" + evil + "' \"$P\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_root();
    std::filesystem::remove(marker_);
    std::filesystem::remove(dpkg_ran);
    // Records the package path, runs the row's swap and then becomes the helper, passing on both
    // paths. An empty hook must add no "&&", since two in a row are a shell syntax error.
    const std::string wrapper = "touch '" + marker_.string() + "' && printf %s \"$1\" > '" + package_path.string() +
                                "' && " + (c.at_prompt.empty() ? "" : c.at_prompt + " && ") + "exec '" +
                                MELVORA_INSTALL_HELPER + "' \"$@\"";
    // Stands in for the helper's install command. $1 is the file the helper hands over, while P is
    // the user's file; dpkg_ran shows that the helper got this far.
    const std::string dpkg_command = "P=$(cat '" + package_path.string() + "') && touch '" + dpkg_ran.string() +
                                     "' && " + (c.after_copy.empty() ? "" : c.after_copy + " && ") + "exec " +
                                     dpkg() + " -i \"$1\"";
    // The helper is a separate process, so its key, work folder and command reach it through the
    // environment. The command is a JSON array because it is an argument list.
    melvora::testing::ScopedEnv env({
        {"MELVORA_TEST_UPDATER_PUBKEY", key_.setting()},
        {"MELVORA_TEST_INSTALL_UPDATE_DIR", work.string()},
        {"MELVORA_TEST_INSTALL_UPDATE_COMMAND", Json::array({"/bin/sh", "-c", dpkg_command, "sh", "{package}"}).dump()},
    });
    Updater updater(config({"sh", "-c", wrapper, "sh", kPackagePlaceholder, kSignaturePlaceholder}), runner_);
    offer(server_.origin() + "/new.deb", good_sig_);
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    // Download and install are separate calls here, which leaves room for before_install between
    // them.
    auto package = updater.download((*found)->rid, [](const DownloadEvent&) {});
    ASSERT_TRUE(package) << package.error();
    // Most rows leave this hook empty, and calling an empty std::function throws.
    if (c.before_install) c.before_install(*package);
    const Status got = updater.install((*found)->rid);

    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
      EXPECT_FALSE(std::filesystem::exists(dpkg_ran));
      EXPECT_EQ(read_text(root_ / "usr/bin/melvora"), "v1.1.0\n");
      EXPECT_EQ(installed_version(), "1.1.0");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(std::filesystem::exists(dpkg_ran));
      // The text decides here, not the version: evil.deb is 1.2.0 as well.
      EXPECT_EQ(read_text(root_ / "usr/bin/melvora"), "v1.2.0\n");
      EXPECT_EQ(installed_version(), "1.2.0");
    }
    // Neither the user's download nor root's copy stays behind; root's folder stays root's alone.
    EXPECT_TRUE(std::filesystem::is_empty(temp_parent_));
    // The folder may be missing when the updater refuses the package before it starts the helper.
    if (std::filesystem::exists(work)) {
      EXPECT_TRUE(std::filesystem::is_empty(work));
      EXPECT_EQ(std::filesystem::status(work).permissions(), std::filesystem::perms::owner_all);
    }
  }
}

// No check() has run, so this updater has given out no rid. The refusal must come back as an error
// value.
TEST_F(UpdaterTest, AnUnknownHandleIsRefused) {
  Updater updater(config(dpkg_installer()), runner_);
  const Status got = updater.download_and_install(42, [](const DownloadEvent&) {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kUnknownUpdate);
}

}  // namespace
}  // namespace melvora::updater
