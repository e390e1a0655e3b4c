/*
 * Drives SettingsStore against a real file in a temporary config folder and a real keyring,
 * checking the exact bytes on disk as well as the decoded values. The fixture points
 * XDG_CONFIG_HOME at the temporary folder, so settings.json and the autostart entry both land
 * there, while the keyring lies outside it and has to be cleared before a test. Loading is not
 * purely a read: a legacy token in the file is offered to the keyring and the file is rewritten
 * without it. Saving writes the file first and applies autostart only once that has worked.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "freedesktop/autostart.h"
#include "session/settings_store.h"
#include "session/test_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace melvora::session {
namespace {

using melvora::testing::ScopedEnv;
using melvora::testing::TempDir;
using testing::read_file;
using testing::write_file;

// The leading :: is needed because a plain "testing" inside melvora finds melvora::testing, not
// GoogleTest.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: it returns from SetUp when the keyring is not private, so the removal
    // below never touches a user's own keyring.
    MELVORA_REQUIRE_PRIVATE_KEYRING();
    // The keyring outlives the temporary folder, so a token left by an earlier test would
    // otherwise leak into the next. Removing an account that is not there must count as success.
    ASSERT_TRUE(keyring.remove(session::kAccessAccount));
  }
  std::filesystem::path file() const {
    return dir.path() / "com.ostrana.korvanex" / "settings.json";
  }
  std::filesystem::path entry() const { return dir.path() / "autostart" / "Melvora.desktop"; }

  TempDir dir;
  // Member order matters: dir must exist before its path is exported here, and keyring and
  // autostart before the store that is built from them.
  ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path().string()};
  session::LibsecretStore keyring{"com.ostrana.korvanex"};
  freedesktop::AutostartEntry autostart{"Melvora", "/opt/melvora/melvora"};
  SettingsStore store{keyring, autostart};
};

TEST_F(Settings, LoadsDefaultsAndDecodesWhatIsThere) {
  AppSettings full;
  full.base_folder = "/data/çekim";
  full.user_name = "Ayşe";
  full.user_email = "ayse@example.com";
  full.auto_start = true;
  AppSettings verify_only;
  verify_only.verify_source = true;
  AppSettings folder_only;
  folder_only.base_folder = "/data";

  // Decoding is all or nothing: one bad field discards the whole record, so a valid "/data" beside
  // a non-boolean auto_start still gives the defaults. Null is accepted for strings but not for
  // flags, and unknown keys are ignored. The array form is positional, in the order in which the
  // keys are saved, and needs all six elements; five give the defaults.
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    AppSettings expected;
  } cases[] = {
      {"no file", std::nullopt, {}},
      {"only verify_source", R"({"verify_source": true})", verify_only},
      {"auto_start of the wrong type", R"({"base_folder": "/data", "auto_start": "yes"})", {}},
      {"null flag", R"({"base_folder": "/data", "verify_source": null})", {}},
      {"null strings and unknown keys",
       R"({"base_folder": "/data", "user_name": null, "theme": [1, 2]})", folder_only},
      {"array form", R"(["/data/çekim", "Ayşe", "ayse@example.com", null, true, false])", full},
      {"short array", R"(["/data", null, null, null, true])", {}},
      {"repeated key", R"({"base_folder": "/a", "base_folder": "/data"})", {}},
      {"not json", "{\"base_folder\": ", {}},
      {"top-level string", R"("settings")", {}},
      {"not utf-8", "{\"base_folder\": \"/data/\xff\"}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    if (c.content) write_file(file(), *c.content);
    EXPECT_EQ(store.get_settings(), c.expected);
    // In the "no file" case both sides are nullopt, so this also shows that loading does not
    // create the file.
    EXPECT_EQ(read_file(file()), c.content) << "loading never rewrites a file without a token";
  }
}

TEST_F(Settings, SavesThePrettyRecordAndReadsItBack) {
  AppSettings s;
  s.base_folder = "/home/ayşe/Çekimler";
  s.user_email = "a@b.c";
  s.verify_source = true;
  ASSERT_TRUE(store.save_settings(s));
  // Pins the format: two-space indent, unset strings as null, non-ASCII text unescaped and no
  // newline at the end.
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"base_folder\": \"/home/ayşe/Çekimler\",\n"
            "  \"user_name\": null,\n"
            "  \"user_email\": \"a@b.c\",\n"
            "  \"user_image\": null,\n"
            "  \"auto_start\": false,\n"
            "  \"verify_source\": true\n"
            "}");
  EXPECT_EQ(store.get_settings(), s);
  EXPECT_EQ(
      Json(s).dump(),
      R"({"base_folder":"/home/ayşe/Çekimler","user_name":null,"user_email":"a@b.c","user_image":null,)"
      R"("auto_start":false,"verify_source":true})");
  // Nothing but the file itself is left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file().parent_path()))
    ++entries;
  // A temporary file left behind by the save would make this 2.
  EXPECT_EQ(entries, 1u);
}

TEST_F(Settings, SaveAppliesAutostart) {
  AppSettings s;
  s.auto_start = true;
  ASSERT_TRUE(store.save_settings(s));
  EXPECT_TRUE(autostart.exists());
  EXPECT_TRUE(std::filesystem::exists(entry()));
  s.auto_start = false;
  ASSERT_TRUE(store.save_settings(s));
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST_F(Settings, FailedSaveReportsTheSystemErrorAndAppliesNothing) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  AppSettings s;
  // Autostart is requested so that an entry would show up if it were applied despite the failed
  // write.
  s.auto_start = true;
  auto saved = store.save_settings(s);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Ayarlar kaydedilemedi: Is a directory");
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST_F(Settings, AnInterruptedSaveKeepsThePreviousFileWhole) {
  AppSettings old;
  old.base_folder = "/data/previous";
  ASSERT_TRUE(store.save_settings(old));
  const auto before = read_file(file());

  // A file-size limit makes the write of the new content fail part-way, like a full disk.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved_limit{};
  ::getrlimit(RLIMIT_FSIZE, &saved_limit);
  rlimit small = saved_limit;
  // Sixteen bytes end inside the first key, just before the closing quote of "base_folder", so a
  // save that wrote in place would leave broken JSON. Only the soft limit is lowered, because an
  // unprivileged process could not raise the hard one again.
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  AppSettings next;
  next.base_folder = "/data/next";
  auto saved = store.save_settings(next);
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, old_handler);

  // Asserted only after the limit and handler are restored, since a failing ASSERT returns at once
  // and both settings apply to the whole process.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Ayarlar kaydedilemedi: File too large");
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(store.get_settings(), old);
}

TEST_F(Settings, LegacyTokenMovesIntoTheSecretStore) {
  write_file(file(), R"({"auth_token": "legacy-token", "base_folder": "/data"})");
  AppSettings expected;
  expected.base_folder = "/data";
  EXPECT_EQ(store.get_settings(), expected);
  // Only the token is dropped; the rewrite does not fill in the keys that were absent.
  EXPECT_EQ(read_file(file()), "{\n  \"base_folder\": \"/data\"\n}");
  EXPECT_EQ(keyring.read(session::kAccessAccount), "legacy-token");

  // Remaining keys are written in byte order, nested ones too.
  write_file(
      file(),
      R"({"zeta": {"b": 1, "a": [true]}, "auth_token": "t2", "Alpha": 1, "base_folder": null})");
  EXPECT_EQ(store.get_settings(), AppSettings{});
  // "Alpha" comes first because upper-case letters sort before lower-case ones in byte order.
  EXPECT_EQ(read_file(file()),
            "{\n  \"Alpha\": 1,\n  \"base_folder\": null,\n  \"zeta\": {\n    \"a\": [\n      "
            "true\n    ],\n"
            "    \"b\": 1\n  }\n}");
  EXPECT_EQ(keyring.read(session::kAccessAccount), "t2");
}

TEST_F(Settings, LegacyTokenLeavesTheFileEvenWhenTheStoreRefusesIt) {
  // The wrapper shares the fixture's keyring, so the last check can look past it and confirm that
  // no token was written.
  testing::RefusingStore refusing(keyring, {"auth_token"});
  SettingsStore refused_store(refusing, autostart);
  write_file(file(), R"({"auth_token": "legacy-token", "auto_start": "bad"})");
  EXPECT_EQ(refused_store.get_settings(), AppSettings{}) << "decoded from the text as read";
  // The undecodable "bad" survives, which shows that the token is cut from the parsed JSON and not
  // by saving the decoded settings.
  EXPECT_EQ(read_file(file()), "{\n  \"auto_start\": \"bad\"\n}");
  EXPECT_EQ(keyring.read(session::kAccessAccount), std::nullopt);
}

TEST_F(Settings, EmptyOrNonTextLegacyTokenIsLeftAlone) {
  for (const char* content : {R"({"auth_token": "", "user_name": "x"})", R"({"auth_token": 5})"}) {
    SCOPED_TRACE(content);
    write_file(file(), content);
    (void)store.get_settings();
    // The inputs are compact JSON, so even a rewrite with the same content would show up as
    // indented text.
    EXPECT_EQ(read_file(file()), content);
    EXPECT_EQ(keyring.read(session::kAccessAccount), std::nullopt);
  }
}

// Direct conversion throws where get_settings falls back to defaults. No fixture is used, so this
// runs without a private keyring.
TEST(SettingsArgument, DecodesLikeTheFileAndRejectsWrongTypes) {
  AppSettings s =
      Json::parse(R"({"base_folder": "/x", "auto_start": true, "extra": 1})").get<AppSettings>();
  EXPECT_EQ(s.base_folder, "/x");
  EXPECT_TRUE(s.auto_start);
  for (const char* bad :
       {R"({"auto_start": 1})", R"({"user_name": false})", R"([1])", R"("x")", "null"}) {
    SCOPED_TRACE(bad);
    // Each input is valid JSON, so the parse succeeds and the type_error has to come from the
    // conversion.
    EXPECT_THROW((void)Json::parse(bad).get<AppSettings>(), Json::type_error);
  }
}

TEST(SettingsPath, FallsBackToTheHomeConfigFolder) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(settings_path(), home.path() / ".config" / "com.ostrana.korvanex" / "settings.json");
  // Nothing else here creates the folder, so settings_path itself must have done so.
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".config" / "com.ostrana.korvanex"));
}

}  // namespace
}  // namespace melvora::session
