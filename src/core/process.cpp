#include "core/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace melvora {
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

// Looks `name` up on PATH the way execvp would, before forking: 0 and the file, or ENOENT when
// it is nowhere, EACCES when only files that can't be run were found.
int find_program(const std::string& name, std::string& found) {
  if (name.find('/') != std::string::npos) {
    found = name;
    return 0;
  }
  std::string search;
  if (const char* env = std::getenv("PATH")) {
    search = env;
  } else {
    search = "/usr/local/bin:/usr/bin:/bin";
  }
  int err = ENOENT;
  std::string_view rest = search;
  while (true) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        found = std::move(candidate);
        return 0;
      }
      err = EACCES;
    } else if (errno == EACCES) {
      err = EACCES;
    }
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return err;
}

// Moves a descriptor above the standard ones, so that dup2 onto 0-2 can't clobber it.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

[[noreturn]] void child_fail(int report_fd, int err) {
  // Nothing to do if the report can't be written: the parent then sees an unexplained end.
  [[maybe_unused]] ssize_t ignored = ::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void become_launcher(int null_fd, int report_fd, int max_fd, const char* path,
                                  char* const argv[]) {
  // A new session, then a second fork: the launcher is no session leader and, once this
  // intermediate process exits, no child of the application.
  if (::setsid() < 0) child_fail(report_fd, errno);
  const pid_t pid = ::fork();
  if (pid < 0) child_fail(report_fd, errno);
  if (pid > 0) ::_exit(0);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);

  for (int fd = 0; fd <= 2; ++fd) {
    if (::dup2(null_fd, fd) < 0) child_fail(report_fd, errno);
  }
  // None of the application's descriptors may live on in a long-running browser; the report
  // pipe is close-on-exec too, so it stays usable until execve succeeds.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd <= max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(path, argv, environ);
  child_fail(report_fd, errno);
}

// Starts `path` with `args` detached (own session, stdio on /dev/null, not our child) and
// returns once it runs: 0, or the errno of the failed start.
int start_detached(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  struct rlimit limit{};
  int max_fd = 65535;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    max_fd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 1;
  }

  const int null_fd = above_stdio(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd < 0) return errno;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(null_fd);
    return err;
  }
  report[0] = above_stdio(report[0]);
  report[1] = above_stdio(report[1]);
  if (report[0] < 0 || report[1] < 0) {
    const int err = errno;
    for (int fd : {null_fd, report[0], report[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return err;
  }

  const pid_t intermediate = ::fork();
  if (intermediate == 0) become_launcher(null_fd, report[1], max_fd, path.c_str(), argv.data());
  const int fork_err = errno;
  ::close(report[1]);
  ::close(null_fd);
  if (intermediate < 0) {
    ::close(report[0]);
    return fork_err;
  }

  // The intermediate process exits at once; the launcher itself is never waited for.
  while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without data when execve succeeded, or carries the errno of the failure.
  int child_err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &child_err, sizeof child_err)) < 0 && errno == EINTR) {
  }
  const int read_err = errno;
  ::close(report[0]);
  if (n == 0) return 0;
  if (n == static_cast<ssize_t>(sizeof child_err)) return child_err != 0 ? child_err : ECHILD;
  return n < 0 ? read_err : EIO;
}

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

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail(error_text(EINVAL));
  // A NUL would cut an argument short and start something else than asked.
  for (const std::string& a : argv)
    if (a.find('\0') != std::string::npos) return fail(error_text(EINVAL));
  std::string path;
  int err = find_program(argv[0], path);
  if (err == 0) err = start_detached(path, argv);
  if (err != 0) return fail(error_text(err));
  return {};
}

}  // namespace melvora
