#include "freedesktop/opener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace melvora::freedesktop {
namespace {

struct Launcher {
  const char* program;
  const char* first_argument;  // before the target, or null
};

constexpr Launcher kLaunchers[] = {
    {"xdg-open", nullptr},
    {"gio", "open"},
    {"gnome-open", nullptr},
    {"kde-open", nullptr},
};

std::string os_error(int err) { return std::system_category().message(err); }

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

Status open_with_default_app(const std::string& target) {
  // A NUL would cut the argument short and open something else than asked.
  if (target.find('\0') != std::string::npos) return fail(os_error(EINVAL));
  int last_err = ENOENT;
  for (const Launcher& launcher : kLaunchers) {
    std::string path;
    int err = find_program(launcher.program, path);
    if (err == 0) {
      std::vector<std::string> args{launcher.program};
      if (launcher.first_argument) args.emplace_back(launcher.first_argument);
      args.push_back(target);
      err = start_detached(path, args);
      if (err == 0) return {};
    }
    last_err = err;
  }
  return fail(os_error(last_err));
}

Status open_url_in_browser(const std::string& url) {
  if (auto opened = open_with_default_app(url); !opened) {
    return fail("Tarayıcı açılamadı: " + opened.error());
  }
  return {};
}

Status open_folder_in_finder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail("Dosya yöneticisi açılamadı: " + os_error(EINVAL));
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail("Dosya yöneticisi açılamadı: " + os_error(errno));
  if (auto opened = open_with_default_app(path); !opened) {
    return fail("Dosya yöneticisi açılamadı: " + opened.error());
  }
  return {};
}

}  // namespace melvora::freedesktop
