/*
 * Exercises scheme registration against real files below a temporary folder. The fixture sets up a
 * data folder and a config folder there, and its tests pass both with a SchemeHandler to
 * register_scheme_handler, then read the desktop entry and mimeapps.list back as text or through
 * GLib. Further tests run external programs: the gio tool to resolve the scheme, and a fake
 * update-desktop-database placed first in PATH. The last test stands apart from the fixture and
 * checks how xdg_dirs_from_env picks the two folders.
 */
#include "freedesktop/scheme_registration.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace melvora::freedesktop {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// on disk before the next call reads it. The parent folder must already exist, or nothing is
// written and no error is raised.
void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

class SchemeRegistration : public ::testing::Test {
 protected:
  // Sets the paths without creating the folders. A test that plants its own mimeapps.list has to
  // create config_home first.
  void SetUp() override { dirs_ = {root_ / "data", root_ / "config"}; }

  SchemeHandler handler(fs::path exe = "/opt/Melvora/melvora") {
    return {"korvanex", "com.ostrana.korvanex-handler.desktop", "Melvora", exe};
  }
  fs::path entry_path() { return dirs_.data_home / "applications" / "com.ostrana.korvanex-handler.desktop"; }
  fs::path mimeapps() { return dirs_.config_home / "mimeapps.list"; }

  // Must stay above root_: members are initialised in declaration order, and root_ takes its value
  // from tmp_.
  melvora::testing::TempDir tmp_{"scheme-reg"};
  fs::path root_ = tmp_.path();
  XdgDirs dirs_;
};

TEST_F(SchemeRegistration, WritesEntryAndDefaultAssociation) {
  ASSERT_TRUE(register_scheme_handler(handler(), dirs_));
  const std::string entry = read(entry_path());
  // The newlines around the text pin the whole line, so a plain path must appear without quotes
  // and with nothing after %u.
  EXPECT_NE(entry.find("\nExec=/opt/Melvora/melvora %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/korvanex;\n"), std::string::npos) << entry;
  const std::string list = read(mimeapps());
  EXPECT_NE(list.find("[Default Applications]\nx-scheme-handler/korvanex=com.ostrana.korvanex-handler.desktop"),
            std::string::npos)
      << list;
}

TEST_F(SchemeRegistration, KeepsTheUsersOtherAssociations) {
  fs::create_directories(dirs_.config_home);
  // The handler's own entry is already in the added list, but second. Registration has to move it
  // to the front without listing it twice: "old;ours;" becomes "ours;old;". The default for the
  // scheme is replaced, while the html and png lines must survive.
  write(mimeapps(),
        "# mine\n[Default Applications]\ntext/html=firefox.desktop\n"
        "x-scheme-handler/korvanex=old.desktop\n\n"
        "[Added Associations]\nx-scheme-handler/korvanex=old.desktop;com.ostrana.korvanex-handler.desktop;\n"
        "image/png=gimp.desktop;\n");
  ASSERT_TRUE(register_scheme_handler(handler(), dirs_));
  ASSERT_TRUE(register_scheme_handler(handler(), dirs_));  // a second start changes nothing more

  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, mimeapps().c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr));
  auto get = [&](const char* group, const char* key) {
    gchar* v = g_key_file_get_value(keys, group, key, nullptr);
    std::string s = v ? v : "<none>";
    g_free(v);
    return s;
  };
  EXPECT_EQ(get("Default Applications", "text/html"), "firefox.desktop");
  EXPECT_EQ(get("Default Applications", "x-scheme-handler/korvanex"), "com.ostrana.korvanex-handler.desktop");
  EXPECT_EQ(get("Added Associations", "x-scheme-handler/korvanex"),
            "com.ostrana.korvanex-handler.desktop;old.desktop;");
  EXPECT_EQ(get("Added Associations", "image/png"), "gimp.desktop;");
  g_key_file_unref(keys);
  EXPECT_NE(read(mimeapps()).find("# mine"), std::string::npos);
}

TEST_F(SchemeRegistration, FailuresLeaveExistingFilesAloneAndSayWhy) {
  fs::create_directories(dirs_.config_home);
  // A line outside any group and without "=" cannot be parsed as a key file, so registration has
  // to stop and not overwrite the user's text.
  const std::string broken = "this is [not a key file\n";
  write(mimeapps(), broken);
  auto st = register_scheme_handler(handler(), dirs_);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("mimeapps.list"), std::string::npos) << st.error();
  EXPECT_EQ(read(mimeapps()), broken);

  // A regular file stands where the data folder should be, so no applications folder can be made
  // below it. The broken mimeapps.list is still in place, yet the error expected here is the one
  // about creating the folder.
  XdgDirs blocked{root_ / "file-not-dir", dirs_.config_home};
  write(blocked.data_home, "x");
  st = register_scheme_handler(handler(), blocked);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("cannot create"), std::string::npos) << st.error();

  // Clears any entry left by the first call, so the check below speaks of the call with the
  // newline in its path. Removing a file that does not exist is no error.
  fs::remove(entry_path());
  st = register_scheme_handler(handler("/opt/bad\nname"), dirs_);
  ASSERT_FALSE(st);
  EXPECT_FALSE(fs::exists(entry_path()));
}

// The Exec line must hand the executable path back unchanged, however odd it is, and the link
// as a separate argument.
TEST_F(SchemeRegistration, ExecLineRoundTripsUnusualExecutablePaths) {
  const char* paths[] = {"/opt/Melvora/melvora", "/home/a b/App (1)/melvora",
                         "/x/\"q\"/$HOME/`id`/back\\slash/100%/;&|<>*?#~'"};
  // The passes share one entry file, so from the second path on this also checks that an older
  // Exec line is replaced.
  for (const char* exe : paths) {
    ASSERT_TRUE(register_scheme_handler(handler(exe), dirs_)) << exe;
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, entry_path().c_str(), G_KEY_FILE_NONE, nullptr));
    // Reading it as a string undoes the key file's own escapes, such as a doubled backslash, and
    // leaves the Exec quoting for the shell parser below.
    gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    // Field codes first (%% is a percent sign, %u the link), then the quoting, as launchers do.
    std::string expanded;
    // A field code takes two characters: the branch skips one and the loop the other, so "100%%"
    // becomes "100%". At the last character c[1] is the terminating zero and matches neither code.
    for (const char* c = exec; *c; ++c) {
      if (*c == '%' && c[1] == '%') expanded += '%', ++c;
      else if (*c == '%' && c[1] == 'u') expanded += "korvanex://x", ++c;
      else expanded += *c;
    }
    gint argc = 0;
    gchar** argv = nullptr;
    // This parser splits and unquotes but expands nothing, so $HOME and `id` must come out as
    // literal text.
    ASSERT_TRUE(g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) << exec;
    ASSERT_EQ(argc, 2) << exec;
    EXPECT_STREQ(argv[0], exe);
    EXPECT_STREQ(argv[1], "korvanex://x");
    g_strfreev(argv);
    g_free(exec);
    g_key_file_unref(keys);
  }
}

// GLib's own lookup (what GNOME uses to open a link) finds our entry as the scheme's default.
TEST_F(SchemeRegistration, GioResolvesTheSchemeToTheEntry) {
  gchar* gio = g_find_program_in_path("gio");
  if (!gio) GTEST_SKIP() << "gio tool not installed";
  // GLib passes over an entry whose Exec program it cannot find, so the handler has to name a
  // program that exists.
  ASSERT_TRUE(register_scheme_handler(handler("/bin/true"), dirs_));
  const std::string data = "XDG_DATA_HOME=" + dirs_.data_home.string();
  const std::string config = "XDG_CONFIG_HOME=" + dirs_.config_home.string();
  const std::string home = "HOME=" + root_.string();
  // Replaces the child's whole environment. The system folders point nowhere, so the answer can
  // come only from the files written above. The strings must outlive the spawn call, since the
  // array holds bare pointers into them.
  const gchar* envp[] = {data.c_str(), config.c_str(), home.c_str(), "XDG_DATA_DIRS=/nonexistent",
                         "XDG_CONFIG_DIRS=/nonexistent", "PATH=/usr/bin:/bin", nullptr};
  const gchar* argv[] = {gio, "mime", "x-scheme-handler/korvanex", nullptr};
  gchar* out = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp),
                           G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr, &status,
                           nullptr));
  std::string text = out ? out : "";
  g_free(out);
  g_free(gio);
  // Matches from the colon on, so the wording before it does not matter, and the newline pins the
  // end of the entry name.
  EXPECT_NE(text.find(": com.ostrana.korvanex-handler.desktop\n"), std::string::npos) << text;
}

// The desktop database is only a cache: it is refreshed for our folder, and when the refresh
// fails the registration still stands and the log says why.
TEST_F(SchemeRegistration, RefreshesTheDesktopDatabaseAndLogsItsFailure) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  const fs::path args = root_ / "args";
  // Installs a script that writes its arguments in brackets to the args file and then runs the
  // body. The brackets show where each argument ends, so a folder split at a space would be
  // noticed.
  auto install_tool = [&](const std::string& body) {
    std::ofstream(bin / "update-desktop-database")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << args.string() << "'\n"
        << body;
    fs::permissions(bin / "update-desktop-database", fs::perms(0755));
  };
  // The fake tool's folder comes first, so it wins over an installed one.
  melvora::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

  install_tool("exit 0\n");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(register_scheme_handler(handler(), dirs_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read(args), "[-q][" + (dirs_.data_home / "applications").string() + "]");

  // The log line must carry both the exit status and what the tool wrote to stderr.
  install_tool("echo 'cannot write cache' >&2\nexit 2\n");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(register_scheme_handler(handler(), dirs_));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("update-desktop-database failed (exit status 2): cannot write cache"),
            std::string::npos)
      << logged;
  EXPECT_TRUE(fs::exists(entry_path()));
}

TEST(XdgDirsFromEnv, UsesAbsoluteXdgVariablesElseHome) {
  // A relative value counts as unset: "/d" is used as it stands, but "relative" gives way to
  // .config below HOME. HOME keeps its value, or becomes /root if unset, so the getenv in the last
  // check never returns null.
  melvora::testing::ScopedEnv env(melvora::testing::EnvVars{
      {"XDG_DATA_HOME", "/d"},
      {"XDG_CONFIG_HOME", "relative"},
      {"HOME", getenv("HOME") ? getenv("HOME") : "/root"}});
  auto dirs = xdg_dirs_from_env();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->data_home, "/d");
  EXPECT_EQ(dirs->config_home, fs::path(getenv("HOME")) / ".config");
}

}  // namespace
}  // namespace melvora::freedesktop
