#include "core/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace melvora {
namespace {

using melvora::testing::ScopedEnv;
using melvora::testing::TempDir;

class ProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(bin_);
    std::ofstream(bin_ / "probe") <<
                     "#!/bin/sh\n"
                     "echo 'to stdout'\n"
                     "if IFS= read -r x; then printf 'stdin had %s|' \"$x\" >&2; fi\n"
                     "for a in \"$@\"; do printf '[%s]' \"$a\" >&2; done\n"
                     "[ \"$1\" = kill ] && kill -9 $$\n"
                     "exit \"${EXIT:-0}\"\n";
    std::filesystem::permissions(bin_ / "probe", std::filesystem::perms::owner_all);
  }

  TempDir dir_;
  std::filesystem::path bin_ = dir_ / "bin";
  ScopedEnv path_{"PATH", bin_.string()};
  SpawnProcessRunner runner_;
};

TEST_F(ProcessRunnerTest, RunsDirectlyWithEmptyStdinAndCapturesStderr) {
  // Give this process a standard input with data; the child must not see it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "secret\n", 7), 7);
  ::close(fds[1]);
  const int saved_stdin = ::dup(0);
  ASSERT_GE(saved_stdin, 0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);

  ScopedEnv exit_code("EXIT", "3");
  const auto outcome = runner_.run({"probe", "a b", "$(touch pwned)", "--x"});

  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);

  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->success);
  EXPECT_EQ(outcome->exit_status, 3);  // the inherited environment reached the child
  EXPECT_EQ(outcome->error_output, "[a b][$(touch pwned)][--x]");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(bin_ / "pwned"));
}

TEST_F(ProcessRunnerTest, ReportsExitSignalAndStartFailures) {
  const auto ok = runner_.run({"probe"});
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->success);
  EXPECT_EQ(ok->exit_status, 0);
  EXPECT_EQ(ok->error_output, "");

  const auto killed = runner_.run({"probe", "kill"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(killed->success);
  EXPECT_EQ(killed->exit_status, -1);

  const auto missing = runner_.run({"no-such-program"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// The opener's tests cover how a detached program runs; here, what refuses to start.
TEST_F(ProcessRunnerTest, DetachedStartReportsWhyNothingStarted) {
  std::ofstream(bin_ / "text") << "\x01\x02 no program\n";
  std::filesystem::permissions(bin_ / "text", std::filesystem::perms::owner_all);
  std::ofstream(bin_ / "plain") << "#!/bin/sh\n";
  const struct {
    std::vector<std::string> argv;
    std::string error;
  } cases[] = {
      {{}, "Invalid argument"},
      {{"no-such-program"}, "No such file or directory"},
      {{"plain"}, "Permission denied"},  // not executable
      {{"text"}, "Exec format error"},   // never handed to a shell
      {{"probe", std::string("a\0b", 3)}, "Invalid argument"},
  };
  for (const auto& c : cases) {
    const auto started = spawn_detached(c.argv);
    ASSERT_FALSE(started.has_value()) << c.error;
    EXPECT_EQ(started.error(), c.error);
  }
  EXPECT_TRUE(spawn_detached({"probe"}).has_value());
}

// Fork handlers are not async-signal-safe: one that waits for a lock held by another thread (the
// state a forked child inherits) would hang the start. Starting a program must run none of them,
// in this process or in any child of it.
std::atomic<int> g_fork_handlers{0};

TEST_F(ProcessRunnerTest, DetachedStartRunsNoForkHandlers) {
  static const int registered = ::pthread_atfork(
      [] { ++g_fork_handlers; }, [] { ++g_fork_handlers; },
      // In a child the count can't come back: the child says so on its standard error instead.
      [] { [[maybe_unused]] ssize_t n = ::write(2, "fork handler ran in a child\n", 28); });
  ASSERT_EQ(registered, 0);
  std::ofstream(bin_ / "marker") << "#!/bin/sh\n: > \"$1\"\n";
  std::filesystem::permissions(bin_ / "marker", std::filesystem::perms::owner_all);
  const auto done = dir_ / "ran";
  const int before = g_fork_handlers.load();
  ASSERT_TRUE(spawn_detached({"marker", done.string()}));
  EXPECT_EQ(g_fork_handlers.load(), before);
  for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(done));
}

}  // namespace
}  // namespace melvora
