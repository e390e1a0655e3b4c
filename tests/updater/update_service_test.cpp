#include "updater/update_service.h"

#include <gtest/gtest.h>

#include "minisign_tool.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "updater/minisign.h"

namespace melvora::updater {
namespace {

using melvora::testing::read_text;
using Route = melvora::testing::HttpServer::Reply;
using melvora::testing::run_shell;
using melvora::testing::write_text;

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

// A test root with its own dpkg database, where "melvora" 1.1.0 is installed beside a package
// that owns a file the broken update also ships.
class UpdaterTest : public ::testing::Test {
 protected:
  static constexpr const char* kRoute = "/api/app/desktop-update/linux/x86_64/1.1.0";

  void SetUp() override {
    if (!melvora::testing::have_minisign() || run_shell("dpkg-deb --version") != 0)
      GTEST_SKIP() << "minisign or dpkg-deb missing";
    key_ = melvora::testing::make_key_pair(dir_.path(), "key");
    build_package("melvora", "1.1.0", "v1.1.0", {}, dir_ / "old.deb");
    build_package("melvora-shared", "1.0.0", "", {"usr/share/melvora/shared.txt"}, dir_ / "shared.deb");
    build_package("melvora", "1.2.0", "v1.2.0", {}, dir_ / "new.deb");
    build_package("melvora", "1.2.0", "v1.2.0", {"usr/share/melvora/shared.txt"}, dir_ / "conflict.deb");
    good_sig_ = melvora::testing::sign(key_, dir_ / "new.deb");
    conflict_sig_ = melvora::testing::sign(key_, dir_ / "conflict.deb");
    std::filesystem::create_directory(temp_parent_);
  }

  void build_package(const std::string& name, const std::string& version, const std::string& binary,
                     const std::vector<std::string>& extra, const std::filesystem::path& out) {
    const auto tree = dir_ / ("tree-" + out.stem().string());
    std::filesystem::create_directories(tree / "DEBIAN");
    write_text(tree / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                            "\nArchitecture: all\nMaintainer: Test <t@example.com>\nDescription: t\n");
    if (!binary.empty()) {
      std::filesystem::create_directories(tree / "usr/bin");
      write_text(tree / "usr/bin/melvora", binary + "\n");
    }
    for (const auto& f : extra) {
      std::filesystem::create_directories((tree / f).parent_path());
      write_text(tree / f, name + "\n");
    }
    ASSERT_EQ(run_shell("dpkg-deb -b --root-owner-group '" + tree.string() + "' '" + out.string() + "'"), 0);
  }

  // A fresh root holding the old version.
  void reset_root() {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "var/lib/dpkg/info");
    std::filesystem::create_directories(root_ / "var/lib/dpkg/updates");
    write_text(root_ / "var/lib/dpkg/status", "");
    for (const char* pkg : {"old.deb", "shared.deb"})
      ASSERT_EQ(run_shell(dpkg() + " -i '" + (dir_ / pkg).string() + "'"), 0);
  }
  std::string dpkg() const { return "dpkg --root='" + root_.string() + "' --force-not-root"; }
  std::string installed_version() const {
    const std::string status = read_text(root_ / "var/lib/dpkg/status");
    const auto at = status.find("Package: melvora\n");
    if (at == std::string::npos) return "";
    const auto v = status.find("Version: ", at);
    return status.substr(v + 9, status.find('\n', v) - v - 9);
  }

  UpdateConfig config(std::vector<std::string> installer) const {
    UpdateConfig c;
    c.endpoint = server_.origin() + "/api/app/desktop-update/{{target}}/{{arch}}/{{current_version}}?app=korvanex";
    c.public_key = key_.setting();
    c.current_version = "1.1.0";
    c.arch = "x86_64";
    c.installer = std::move(installer);
    c.temp_parent = temp_parent_;
    return c;
  }
  std::vector<std::string> dpkg_installer() const {
    // The marker tells whether the installer ever ran.
    return {"sh", "-c", "touch '" + marker_.string() + "' && exec dpkg --root='" + root_.string() +
                            "' --force-not-root -i \"$1\"",
            "sh", kPackagePlaceholder};
  }
  void offer(const std::string& url, const std::string& signature) {
    nlohmann::json answer = {{"version", "1.2.0"}, {"notes", "Yenilikler"}, {"pub_date", "2025-05-01T10:00:00Z"},
                             {"url", url}, {"signature", base64_encode(signature)}};
    server_.route(kRoute, Route{200, answer.dump(), true});
  }

  melvora::testing::TempDir dir_{"melvora-updater"};
  std::filesystem::path root_ = dir_ / "root";
  std::filesystem::path temp_parent_ = dir_ / "tmp";
  std::filesystem::path marker_ = dir_ / "installer-ran";
  melvora::testing::HttpServer server_;
  melvora::testing::KeyPair key_;
  std::string good_sig_, conflict_sig_;
  SpawnProcessRunner runner_;
};

TEST_F(UpdaterTest, CheckFillsTheEndpointAndOffersOnlyNewerVersions) {
  Updater updater(config({}), runner_);
  offer(server_.origin() + "/new.deb", good_sig_);
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "1.2.0");
  EXPECT_EQ((*found)->current_version, "1.1.0");
  EXPECT_EQ((*found)->body, "Yenilikler");
  EXPECT_EQ(server_.targets().back(), "/api/app/desktop-update/linux/x86_64/1.1.0?app=korvanex");
  const Json handle = to_handle_json(**found);
  EXPECT_EQ(handle["currentVersion"], "1.1.0");
  EXPECT_EQ(handle["date"], "2025-05-01T10:00:00Z");

  struct Case {
    const char* name;
    Route route;
    std::optional<std::string> error;  // nullopt: answers "no update"
  };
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
  std::string tampered = new_bytes;
  tampered[tampered.size() / 2] ^= 0x40;
  Route cut{200, new_bytes, true};
  cut.cut_after = new_bytes.size() / 2;
  server_.route("/new.deb", Route{200, new_bytes});
  server_.route("/tampered.deb", Route{200, tampered});
  server_.route("/cut.deb", cut);
  server_.route("/conflict.deb", Route{200, read_text(dir_ / "conflict.deb")});

  struct Case {
    const char* name;
    std::string path;
    std::string signature;
    std::vector<std::string> installer;
    std::optional<std::string> error_prefix;  // nullopt: installs 1.2.0
    bool installer_runs;
  };
  const std::vector<Case> cases = {
      {"tampered package", "/tampered.deb", good_sig_, dpkg_installer(), std::string(kTampered), false},
      {"no signature", "/new.deb", "", dpkg_installer(), std::string(kNoSignature), false},
      {"download cut short", "/cut.deb", good_sig_, dpkg_installer(), std::string(kCutShort), false},
      {"package missing on the server", "/gone.deb", good_sig_, dpkg_installer(),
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
    reset_root();
    std::filesystem::remove(marker_);
    const std::string old_binary = read_text(root_ / "usr/bin/melvora");
    ASSERT_EQ(old_binary, "v1.1.0\n");

    Updater updater(config(c.installer), runner_);
    offer(server_.origin() + c.path, c.signature);
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    std::vector<std::string> events;
    const Status got = updater.download_and_install((*found)->rid, [&](const DownloadEvent& e) {
      events.push_back(e.kind == DownloadEvent::Kind::Started    ? "Started"
                       : e.kind == DownloadEvent::Kind::Progress ? "Progress"
                                                                 : "Finished");
    });

    EXPECT_EQ(std::filesystem::exists(marker_), c.installer_runs);
    if (c.error_prefix) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(*c.error_prefix)) << got.error();
      EXPECT_EQ(read_text(root_ / "usr/bin/melvora"), old_binary);
      EXPECT_EQ(installed_version(), "1.1.0");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(read_text(root_ / "usr/bin/melvora"), "v1.2.0\n");
      EXPECT_EQ(installed_version(), "1.2.0");
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.front(), "Started");
      EXPECT_EQ(events.back(), "Finished");
    }
    // Nothing of the download is left behind, whatever happened.
    EXPECT_TRUE(std::filesystem::is_empty(temp_parent_));
  }
}

TEST_F(UpdaterTest, AnUnknownHandleIsRefused) {
  Updater updater(config(dpkg_installer()), runner_);
  const Status got = updater.download_and_install(42, [](const DownloadEvent&) {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), kUnknownUpdate);
}

}  // namespace
}  // namespace melvora::updater
