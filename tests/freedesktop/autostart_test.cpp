/*
 * Checks the login autostart entry from creation to removal: the exact text written, the escaping
 * of its Exec line, cleanup of an entry kept under an older name, and the start-up step that
 * applies the saved setting. The fixture points XDG_CONFIG_HOME at a temporary directory, so
 * entries and settings are plain files the tests can plant and read back. The cleanup tests watch
 * two outputs at once, stderr and the captured reports, since a failure must appear in both and a
 * success in neither.
 */
#include <gtest/gtest.h>

#include "freedesktop/autostart.h"
#include "session/settings_store.h"
#include "session/test_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace melvora::freedesktop {
namespace {

using melvora::testing::ScopedEnv;
using melvora::testing::TempDir;
using testing::read_file;
using testing::write_file;

// Declaration order matters: xdg takes its value from dir, so dir must be constructed first, and
// it also outlives xdg.
class Autostart : public ::testing::Test {
 protected:
  // The suffix is appended to the name as given, so "Ostrana." becomes "Ostrana..desktop" with
  // both dots.
  std::filesystem::path entry(const std::string& name) const {
    return dir.path() / "autostart" / (name + ".desktop");
  }
  TempDir dir;
  ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path().string()};
};

TEST_F(Autostart, EnableWritesADesktopEntryAndDisableRemovesIt) {
  AutostartEntry melvora("Melvora", "/opt/melvora/bin/melvora");
  EXPECT_FALSE(melvora.exists());
  ASSERT_TRUE(melvora.enable());
  EXPECT_TRUE(melvora.exists());
  EXPECT_EQ(read_file(entry("Melvora")),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Melvora\n"
            "Comment=Melvora startup script\n"
            "Exec=\"/opt/melvora/bin/melvora\"\n"
            "StartupNotify=false\n"
            "Terminal=false\n");
  ASSERT_TRUE(melvora.enable()) << "enabling twice refreshes the entry";
  ASSERT_TRUE(melvora.disable());
  EXPECT_FALSE(melvora.exists());
  EXPECT_TRUE(melvora.disable()) << "a missing entry counts as removed";
}

TEST_F(Autostart, ExecQuotesPathsSafely) {
  struct Case {
    std::string path;
    // Two layers of escaping add up here. Quoting puts one backslash before a quote, dollar sign,
    // backtick or backslash, and the string value then doubles each backslash. So $ becomes \\$, a
    // single backslash becomes four, and % becomes %% because a lone one starts a field code.
    std::string exec;
  } cases[] = {
      {"/opt/Melvora Dev/melvora", R"(Exec="/opt/Melvora Dev/melvora")"},
      {"/opt/a\"b/$x`y`/c\\d/100%", R"(Exec="/opt/a\\"b/\\$x\\`y\\`/c\\\\d/100%%")"},
  };
  for (const auto& c : cases) {
    auto text = AutostartEntry::desktop_entry("Melvora", c.path);
    ASSERT_TRUE(text);
    // The newlines on both sides make the match a whole line, not part of a longer one.
    EXPECT_NE(text->find("\n" + c.exec + "\n"), std::string::npos) << *text;
  }
  // A line break in the path would end Exec and start a second key, so no text may be produced at
  // all.
  EXPECT_FALSE(AutostartEntry::desktop_entry("Melvora", "/opt/x\nExec=/bin/evil"));
  EXPECT_FALSE(AutostartEntry("Melvora", "").enable());
}

TEST_F(Autostart, LegacyEntryIsRemovedQuietlyOrReported) {
  struct Case {
    const char* product;
    const char* legacy;
  } cases[] = {{"Melvora", "Ostrana."}, {"Melvora Dev", "Ostrana. Dev"}};
  auto exe = [] {
    return Result<std::filesystem::path>(std::filesystem::path("/opt/melvora/melvora"));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    // Created anew for each case, so the count of one further down covers this product alone.
    testing::CapturedReports reports;
    write_file(entry(c.legacy), "[Desktop Entry]\n");
    write_file(entry(c.product), "[Desktop Entry]\n");
    ::testing::internal::CaptureStderr();
    remove_legacy_autostart(c.product, exe);
    remove_legacy_autostart(c.product, exe);  // now there is none: still silent
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(reports.reports().empty());
    EXPECT_FALSE(std::filesystem::exists(entry(c.legacy)));
    EXPECT_TRUE(std::filesystem::exists(entry(c.product))) << "the current entry is not touched";

    // A folder in its place can't be removed as a file.
    std::filesystem::create_directories(entry(c.legacy) / "keep");
    ::testing::internal::CaptureStderr();
    // The child folder is what makes this fail: an empty directory could still be deleted by a
    // plain remove, one with content cannot.
    remove_legacy_autostart(c.product, exe);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("Failed to delete the autostart entry named ") + c.legacy + "\n");
    ASSERT_EQ(reports.reports().size(), 1u);
    EXPECT_EQ(reports.reports()[0].first, ReportLevel::Warning);
    EXPECT_EQ(reports.reports()[0].second,
              std::string("Desktop: failed to delete the autostart entry named ") + c.legacy);
    std::filesystem::remove_all(entry(c.legacy));
  }
}

TEST_F(Autostart, LegacyRemovalReportsAnUnknownExecutableAndIgnoresOtherProducts) {
  testing::CapturedReports reports;
  ::testing::internal::CaptureStderr();
  remove_legacy_autostart("Melvora", [] { return Result<std::filesystem::path>(fail("no exe")); });
  // The lookup fails here too, but this product has no older entry to clean up, so only the first
  // call adds a line and a report.
  remove_legacy_autostart("Something Else",
                          [] { return Result<std::filesystem::path>(fail("no exe")); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to delete the autostart entry named Ostrana.\n");
  EXPECT_EQ(reports.reports().size(), 1u);
  EXPECT_TRUE(current_executable().has_value());
}

TEST_F(Autostart, StartupAppliesTheSavedPreference) {
  MELVORA_REQUIRE_PRIVATE_KEYRING();
  session::LibsecretStore keyring("com.ostrana.korvanex");
  AutostartEntry melvora("Melvora", "/opt/melvora/melvora");
  session::SettingsStore store(keyring, melvora);
  // The settings lie in a folder under XDG_CONFIG_HOME with the same name the keyring store was
  // given.
  const auto file = dir.path() / "com.ostrana.korvanex" / "settings.json";

  // Planted so that a single start-up call has to do both jobs: create the current entry and drop
  // the old one.
  write_file(entry("Ostrana."), "[Desktop Entry]\n");
  write_file(file, R"({"auto_start": true})");
  run_startup_autostart(store, "Melvora");
  EXPECT_TRUE(melvora.exists());
  EXPECT_FALSE(std::filesystem::exists(entry("Ostrana.")));

  write_file(file, R"({"auto_start": false})");
  run_startup_autostart(store, "Melvora");
  EXPECT_FALSE(melvora.exists());

  // Switches the entry on again first. After the previous step it is already gone, so the
  // unreadable file would otherwise have nothing to remove.
  write_file(file, R"({"auto_start": true})");
  run_startup_autostart(store, "Melvora");
  write_file(file, "not json");  // unreadable settings count as defaults: autostart off
  run_startup_autostart(store, "Melvora");
  EXPECT_FALSE(melvora.exists());
}

}  // namespace
}  // namespace melvora::freedesktop
