/*
 * Checks how URLs and folders are handed to a desktop launcher: which program is chosen, what it
 * receives, how it is detached and which targets are refused. PATH holds just one temporary
 * directory, where tests place small shell scripts named after real launchers. Each script writes
 * its name, pid and arguments to a log directory, and the tests poll that directory because the
 * launch does not wait for the program. Failures are compared as full error texts, which shows
 * which launcher attempt or check produced them.
 */
#include "freedesktop/opener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "core/process.h"
#include "support/temp_dir.h"

namespace melvora::freedesktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a stand-in launcher wrote about itself.
struct Launch {
  std::string name;
  pid_t pid = 0;
  std::vector<std::string> args;
};

// The last two cannot be started at all, so the opener has to move on. RecordsAndFails does start
// and only exits with an error later.
enum class Kind { Records, RecordsAndStays, RecordsAndFails, RecordsEnvironment, NotExecutable, NotAProgram };

class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(log_);
  }

  void TearDown() override {
    for (pid_t pid : held_) ::kill(pid, SIGKILL);
  }

  // A launcher on PATH that records its name, pid and arguments (NUL-separated) in the log.
  void add_launcher(const std::string& name, Kind kind = Kind::Records) {
    const fs::path file = bin_ / name;
    std::ofstream out(file, std::ios::binary);
    if (kind == Kind::NotAProgram) {
      // Without a #! line or a known binary format the kernel refuses the file with "Exec format
      // error", although it is executable.
      out << "\x01\x02 not a program\n";
    } else {
      out << "#!/bin/sh\nPATH=/usr/bin:/bin\nrec=\"" << log_.string() << "/$$\"\n"
          << "{ printf '%s\\n%s\\n' \"" << name << "\" \"$$\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }"
          << " > \"$rec.tmp\"\nmv \"$rec.tmp\" \"$rec.rec\"\n";
      // exec replaces the shell, so the recorded pid is the process that stays alive.
      if (kind == Kind::RecordsAndStays) out << "exec sleep 60\n";
      // Written after the .rec file, so a finished record does not yet mean that the environment
      // is there.
      if (kind == Kind::RecordsEnvironment) out << "{ env; echo END=1; } > \"$rec.envtmp\"\nmv \"$rec.envtmp\" \"$rec.env\"\n";
      if (kind == Kind::RecordsAndFails) out << "exit 3\n";
    }
    // Has to be closed before it is launched: Linux refuses to execute a file that is still open
    // for writing.
    out.close();
    fs::permissions(file, kind == Kind::NotExecutable ? fs::perms(0644) : fs::perms(0755));
  }

  std::vector<Launch> launches() {
    std::vector<Launch> out;
    for (const auto& entry : fs::directory_iterator(log_)) {
      // Skips records still being written and the environment dumps.
      if (entry.path().extension() != ".rec") continue;
      std::istringstream in(read_file(entry.path()));
      Launch l;
      std::string pid;
      std::getline(in, l.name);
      std::getline(in, pid);
      l.pid = static_cast<pid_t>(std::stol(pid));
      // Each argument ends in NUL, so line breaks within one survive and empty arguments are kept.
      for (std::string arg; std::getline(in, arg, '\0');) l.args.push_back(arg);
      out.push_back(l);
    }
    return out;
  }

  // Launchers run detached, so their records appear some time after the call returns.
  std::vector<Launch> wait_for_launches(std::size_t n) {
    // Waits up to 30 seconds (3000 times 10 ms). On timeout the caller gets whatever exists, and
    // its size check fails.
    for (int i = 0; i < 3000; ++i) {
      auto found = launches();
      if (found.size() >= n) return found;
      std::this_thread::sleep_for(10ms);
    }
    return launches();
  }

  melvora::testing::TempDir tmp_{"opener-test"};
  // Built in declaration order from tmp_, and path_ below needs bin_, so these members cannot be
  // reordered freely.
  fs::path dir_ = tmp_.path(), bin_ = dir_ / "bin", log_ = dir_ / "log";
  // Only the stand-in launchers can be found.
  melvora::testing::ScopedEnv path_{"PATH", bin_.string()};
  std::vector<pid_t> held_;
};

// Fields of /proc/<pid>/stat after the command name.
std::vector<std::string> proc_stat(pid_t pid) {
  // The command name sits in parentheses and may itself hold spaces or a closing one, so the split
  // starts after the last parenthesis. With "7 (a b) S 1 7 7" the fields begin at S.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;  // [0] state, [1] ppid, [2] pgrp, [3] session
}

TEST_F(OpenerTest, LaunchersAreTriedInOrderAndTheFirstThatStartsWins) {
  // The order is xdg-open, gio, gnome-open, kde-open, and gio alone gets an extra "open" argument.
  // In the sixth case xdg-open cannot be executed and gio is absent, so the third choice runs.
  const struct {
    std::vector<std::pair<std::string, Kind>> installed;
    std::string used;
    std::vector<std::string> args;  // after the program name
  } cases[] = {
      {{{"xdg-open", Kind::Records}, {"gio", Kind::Records}, {"gnome-open", Kind::Records}, {"kde-open", Kind::Records}},
       "xdg-open", {"https://example.test/a"}},
      {{{"gio", Kind::Records}, {"gnome-open", Kind::Records}, {"kde-open", Kind::Records}},
       "gio", {"open", "https://example.test/a"}},
      {{{"gnome-open", Kind::Records}, {"kde-open", Kind::Records}}, "gnome-open", {"https://example.test/a"}},
      {{{"kde-open", Kind::Records}}, "kde-open", {"https://example.test/a"}},
      {{{"xdg-open", Kind::NotExecutable}, {"gio", Kind::Records}}, "gio", {"open", "https://example.test/a"}},
      {{{"xdg-open", Kind::NotAProgram}, {"gnome-open", Kind::Records}}, "gnome-open", {"https://example.test/a"}},
      // A launcher that starts and then fails still counts as opened.
      {{{"xdg-open", Kind::RecordsAndFails}, {"gio", Kind::Records}}, "xdg-open", {"https://example.test/a"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(bin_);
    fs::remove_all(log_);
    fs::create_directories(bin_);
    fs::create_directories(log_);
    for (const auto& [name, kind] : c.installed) add_launcher(name, kind);

    ASSERT_TRUE(open_url_in_browser("https://example.test/a")) << c.used;
    const auto found = wait_for_launches(1);
    ASSERT_EQ(found.size(), 1u) << c.used;
    EXPECT_EQ(found[0].name, c.used);
    EXPECT_THAT(found[0].args, ElementsAreArray(c.args)) << c.used;
  }
}

TEST_F(OpenerTest, LauncherRunsDetachedWithTheTargetAsOneUninterpretedArgument) {
  add_launcher("xdg-open", Kind::RecordsAndStays);
  const fs::path leak = dir_ / "not-for-the-launcher";
  // Opened without close-on-exec, so the launcher would inherit it unless the opener prevents
  // that. Its path is recognised among the launcher's descriptors below.
  const int leaked_fd = ::open(leak.c_str(), O_CREAT | O_RDWR, 0600);  // deliberately inheritable
  ASSERT_GE(leaked_fd, 0);
  // Holds spaces, quotes, a line break and command substitutions. Had a shell interpreted it, the
  // argument would arrive changed or split, or a file named pwned would appear.
  const std::string target = "https://example.test/a b?x=1&y=$(touch pwned);`id`|cat \"q\" 'r'\n*";

  ASSERT_TRUE(open_url_in_browser(target));
  ::close(leaked_fd);
  const auto found = wait_for_launches(1);
  ASSERT_EQ(found.size(), 1u);
  const pid_t pid = found[0].pid;
  // Registered before any further check, so the sleeper is killed even if one of them fails.
  held_.push_back(pid);
  EXPECT_THAT(found[0].args, ElementsAre(target));
  EXPECT_FALSE(fs::exists(bin_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));

  // Still running after the call returned: not waited for.
  const auto stat = proc_stat(pid);
  ASSERT_GE(stat.size(), 4u);
  EXPECT_NE(stat[0], "Z");
  // In a session of its own, apart from ours.
  EXPECT_NE(std::stoi(stat[3]), ::getsid(0));
  // Asks the kernel directly, which also confirms that field 3 of the parsed line is the session.
  EXPECT_EQ(::getsid(pid), std::stoi(stat[3]));
  // Standard streams on the null device, none of our other descriptors.
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const char* std_fd : {"0", "1", "2"}) EXPECT_EQ(fs::read_symlink(fds / std_fd), "/dev/null");
  for (const auto& entry : fs::directory_iterator(fds)) {
    std::error_code ec;
    // A descriptor that cannot be read yields an empty path instead of an exception, and that
    // never equals leak.
    EXPECT_NE(fs::read_symlink(entry.path(), ec), leak);
  }

  // Once it ends it is reaped: no zombie stays behind.
  ::kill(pid, SIGKILL);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    // A zombie keeps its /proc entry until its parent collects it, so the entry vanishing proves
    // the reaping. The limit is 5 seconds.
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "launcher " << pid << " left as a zombie";
}

// What start-up sets for this process only (GDK_GL, WEBKIT_*) never reaches the user's programs.
TEST_F(OpenerTest, LauncherGetsTheEnvironmentTheAppReceived) {
  add_launcher("xdg-open", Kind::RecordsEnvironment);
  melvora::testing::ScopedEnv user_setting{"MELVORA_TEST_USER_SETTING", "kept"};
  // The snapshot is taken after the user's variable is set and before the two app variables, so
  // only the first belongs to it.
  record_start_environment();
  ::setenv("GDK_GL", "disable", 1);
  ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 1);
  const Status opened = open_url_in_browser("https://example.test/");
  ::unsetenv("GDK_GL");
  ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
  // Cleanup comes before the assertion on the stored result, because a failed ASSERT returns at
  // once and would leave the snapshot and variables to later tests.
  forget_start_environment();
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(wait_for_launches(1).size(), 1u);
  std::string env;
  // Polls separately from the record, for up to 3 seconds, until the END marker shows that a
  // complete dump was read.
  for (int i = 0; i < 300 && env.find("END=1") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    for (const auto& entry : fs::directory_iterator(log_))
      if (entry.path().extension() == ".env") env = read_file(entry.path());
  }
  // Lets a variable on the very first line match the "\nNAME=" searches too.
  env.insert(0, "\n");
  EXPECT_NE(env.find("\nMELVORA_TEST_USER_SETTING=kept\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("\nGDK_GL="), std::string::npos) << env;
  EXPECT_EQ(env.find("\nWEBKIT_WEB_RENDER_DEVICE_FILE="), std::string::npos) << env;
}

// Only web and mail addresses reach a launcher; files, shares, bare paths and options never do.
TEST_F(OpenerTest, OnlyWebAndMailAddressesAreOpened) {
  add_launcher("xdg-open");
  // Schemes and mail field names are compared without regard to case, and field names after
  // percent-decoding: att%61ch reads as attach. An address without "//" or without a host is
  // refused, as is an empty mailto.
  const struct {
    std::string url;
    bool opened;
  } cases[] = {
      {"https://example.test/a?b=1", true},
      {"HTTP://Example.Test/", true},
      {"http://127.0.0.1:8787/dashboard/tasks/1101", true},
      {"mailto:destek@example.test?subject=Merhaba", true},
      {"mailto:a@example.test?CC=b@example.test&Body=x%20y&", true},
      {"mailto:a@example.test?attach=/home/u/.ssh/id_rsa", false},
      {"mailto:a@example.test?subject=x&Attach=%2Fetc%2Fshadow", false},
      {"mailto:a@example.test?att%61ch=/etc/passwd", false},
      {"mailto:a@example.test?attachment=file:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"FILE:///home/user/.ssh/id_ed25519", false},
      {"smb://fileserver/share/x.exe", false},
      {"/etc/passwd", false},
      {"etc/passwd", false},
      {"-h", false},
      {"--help", false},
      {"javascript:alert(1)", false},
      {"korvanex://tasks/1", false},
      {"https:example.test", false},
      {"http:///etc/passwd", false},
      {"https://", false},
      {"mailto:", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const Status r = open_url_in_browser(c.url);
    if (c.opened) {
      EXPECT_TRUE(r) << c.url << ": " << r.error();
    } else {
      // One fixed message covers all these refusals, unlike the system error texts that follow a
      // failed launch.
      EXPECT_EQ(r ? std::string("opened") : std::string(r.error()), "Tarayıcı açılamadı: yalnız http, https ve mailto adresleri açılabilir")
          << c.url;
    }
  }
  // Five cases above are marked as opened. Adding another accepted address means raising this
  // number and extending the list below.
  const auto found = wait_for_launches(5);
  std::vector<std::string> targets;
  for (const auto& l : found) targets.push_back(l.args.at(0));
  EXPECT_THAT(targets, ::testing::UnorderedElementsAre("https://example.test/a?b=1", "HTTP://Example.Test/",
                                                       "http://127.0.0.1:8787/dashboard/tasks/1101",
                                                       "mailto:destek@example.test?subject=Merhaba",
                                                       "mailto:a@example.test?CC=b@example.test&Body=x%20y&"));
  // A folder whose name reads as an option is not handed to a launcher either.
  fs::create_directories(dir_ / "-x");
  const fs::path cwd = fs::current_path();
  // Makes the relative name "-x" point to an existing folder, so the refusal comes from its
  // leading dash and not from a missing path. The old directory is restored before the check.
  fs::current_path(dir_);
  const Status dash = open_folder_in_finder("-x");
  fs::current_path(cwd);
  EXPECT_EQ(dash ? std::string("opened") : std::string(dash.error()), "Dosya yöneticisi açılamadı: Invalid argument");
}

TEST_F(OpenerTest, FailsWithTheErrorOfTheLastLauncherTried) {
  EXPECT_EQ(open_url_in_browser("https://example.test/").error(),
            "Tarayıcı açılamadı: No such file or directory");
  // The folder exists, so this error comes from the absent launchers and not from the path check.
  EXPECT_EQ(open_folder_in_finder(dir_.string()).error(),
            "Dosya yöneticisi açılamadı: No such file or directory");

  add_launcher("xdg-open", Kind::NotAProgram);
  add_launcher("kde-open", Kind::NotExecutable);
  // xdg-open fails with a format error, the two in between are missing, and kde-open, tried last,
  // lacks execute permission. That last error is the one reported.
  EXPECT_EQ(open_url_in_browser("https://example.test/").error(), "Tarayıcı açılamadı: Permission denied");

  fs::remove(bin_ / "kde-open");
  add_launcher("kde-open", Kind::NotAProgram);
  EXPECT_EQ(open_url_in_browser("https://example.test/").error(), "Tarayıcı açılamadı: Exec format error");
}

TEST_F(OpenerTest, FolderOpenerChecksThePathBeforeAnyLauncher) {
  add_launcher("xdg-open");
  EXPECT_EQ(open_folder_in_finder((dir_ / "missing").string()).error(),
            "Dosya yöneticisi açılamadı: No such file or directory");
  // The explicit length keeps the NUL in the string. Cut off there, as a C string would be, it
  // would name the existing dir_ and pass.
  EXPECT_EQ(open_folder_in_finder(dir_.string() + std::string("\0/etc", 5)).error(),
            "Dosya yöneticisi açılamadı: Invalid argument");
  // 15 characters of address, the NUL and an x make 17. This is reported as an invalid argument,
  // not as a disallowed scheme.
  EXPECT_EQ(open_url_in_browser(std::string("https://a.test/\0x", 17)).error(),
            "Tarayıcı açılamadı: Invalid argument");

  // An existing regular file is handed over as it is; the rejected calls started nothing.
  const fs::path file = dir_ / "clip 01.MP4";
  std::ofstream(file) << "x";
  ASSERT_TRUE(open_folder_in_finder(file.string()));
  ASSERT_TRUE(open_folder_in_finder(dir_.string()));
  const auto found = wait_for_launches(2);
  std::vector<std::string> targets;
  // Records are read in directory order, not launch order, so the comparison ignores order.
  for (const auto& l : found) targets.push_back(l.args.back());
  EXPECT_THAT(targets, ::testing::UnorderedElementsAre(file.string(), dir_.string()));
}

}  // namespace
}  // namespace melvora::freedesktop
