/*
 * Runs a small shell script through SpawnProcessRunner and checks what comes back: exit status,
 * captured standard error, or the reason a program could not start. The fixture puts the script in
 * a temporary directory and makes that directory the whole PATH, so a bare program name resolves
 * only there. The script reports its input and arguments on standard error, the stream that the
 * outcome carries back to the assertions.
 */
#include "volume_watcher/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "volume_watcher/test_support.h"

namespace melvora::volume_watcher {
namespace {

using melvora::testing::ScopedEnv;
using melvora::testing::TempDir;

class VolumeProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Uses only shell builtins, because the child inherits a PATH on which no external tool can be
    // found.
    testing::write_file(bin_ / "probe",
                     "#!/bin/sh\n"
                     "echo 'to stdout'\n"
                     "if IFS= read -r x; then printf 'stdin had %s|' \"$x\" >&2; fi\n"
                     "for a in \"$@\"; do printf '[%s]' \"$a\" >&2; done\n"
                     "[ \"$1\" = kill ] && kill -9 $$\n"
                     "exit \"${EXIT:-0}\"\n");
    std::filesystem::permissions(bin_ / "probe", std::filesystem::perms::owner_all);
  }

  TempDir dir_;
  // Declaration order matters: bin_ is built from dir_, and path_ from bin_.
  std::filesystem::path bin_ = dir_ / "bin";
  ScopedEnv path_{"PATH", bin_.string()};
  SpawnProcessRunner runner_;
};

TEST_F(VolumeProcessRunnerTest, RunsDirectlyWithEmptyStdinAndCapturesStderr) {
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
  // A shell in between would split "a b" or expand the $(...). An inherited stdin would add "stdin
  // had secret|" before the first bracket.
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

TEST_F(VolumeProcessRunnerTest, ReportsExitSignalAndStartFailures) {
  const auto ok = runner_.run({"probe"});
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->success);
  EXPECT_EQ(ok->exit_status, 0);
  EXPECT_EQ(ok->error_output, "");

  const auto killed = runner_.run({"probe", "kill"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(killed->success);
  // A child ended by a signal has no exit code, so it reports -1, yet it did start and the outcome
  // holds a value.
  EXPECT_EQ(killed->exit_status, -1);

  const auto missing = runner_.run({"no-such-program"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace melvora::volume_watcher
