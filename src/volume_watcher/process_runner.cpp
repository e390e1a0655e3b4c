/*
 * Starts a program with posix_spawnp and gathers what it writes to standard error. run() makes a
 * pipe, has FileActions describe the child's descriptors, spawns, reads the pipe to its end and
 * only then waits for the exit status. FileActions owns the action list and frees it on each
 * return path. Setup and spawn errors come back as failures carrying error_text; a program that
 * ran but exited non-zero is a successful result with success false.
 */
#include "volume_watcher/process_runner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace melvora::volume_watcher {
namespace {

std::string error_text(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  return ::strerror_r(err, buf, sizeof buf);
}

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

}  // namespace

Result<ProcessOutcome> SpawnProcessRunner::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail(error_text(EINVAL));

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(error_text(errno));
  const int read_end = pipe_fds[0], write_end = pipe_fds[1];

  FileActions actions;
  int err = actions.ok() ? 0 : ENOMEM;
  if (!err) err = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (!err) err = ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  // dup2 leaves descriptor 2 without the close-on-exec flag, so this copy survives the exec. It
  // has to come before the close from 3 upwards, which takes write_end when that is 3 or higher.
  if (!err) err = ::posix_spawn_file_actions_adddup2(actions.get(), write_end, 2);
  // Nothing else of ours (sockets, files of other jobs) leaks into the child.
  if (!err) err = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (err) {
    ::close(read_end);
    ::close(write_end);
    return fail(error_text(err));
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  err = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  ::close(write_end);
  if (err) {
    ::close(read_end);
    return fail(error_text(err));
  }

  ProcessOutcome outcome;
  char buf[4096];
  // End of file arrives once no process holds the write end, hence the parent's own close above.
  // Reading before waitpid also keeps a child from blocking on a full pipe.
  for (;;) {
    const ssize_t n = ::read(read_end, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.error_output.append(buf, static_cast<size_t>(n));
  }
  ::close(read_end);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(error_text(errno));
  }
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
    outcome.success = outcome.exit_status == 0;
  }
  return outcome;
}

}  // namespace melvora::volume_watcher
