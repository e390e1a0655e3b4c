#include "core/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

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

// Looks `name` up on `path_variable` (PATH) the way execvp would, before starting anything: 0 and
// the file, or ENOENT when it is nowhere, EACCES when only files that can't be run were found.
int find_program(const std::string& name, const std::optional<std::string>& path_variable, std::string& found) {
  if (name.find('/') != std::string::npos) {
    found = name;
    return 0;
  }
  std::string search;
  if (path_variable) {
    search = *path_variable;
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

// The environment as the process received it; empty until recorded.
struct StartEnvironment {
  std::mutex mutex;
  std::vector<std::string> entries;
  bool recorded = false;
};
StartEnvironment& start_environment() {
  static StartEnvironment* env = new StartEnvironment();  // used until the very end
  return *env;
}

}  // namespace

std::vector<std::string> environment_for_children() {
  auto& env = start_environment();
  {
    std::lock_guard lock(env.mutex);
    if (env.recorded) return env.entries;
  }
  std::vector<std::string> current;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) current.emplace_back(*e);
  return current;
}

namespace {

std::optional<std::string> lookup(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env)
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name))
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

// Starts `path` with `args` in a session of its own, standard streams on /dev/null and no other
// descriptor of ours, and returns once it runs: 0, or the errno of the failed start. posix_spawn,
// not fork: a forked child of a threaded process may only make async-signal-safe calls, and a
// second fork() there would run fork handlers that can wait for locks held by our other threads.
int start_detached(const std::string& path, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  FileActions actions;
  int err = actions.ok() ? 0 : ENOMEM;
  for (int fd = 0; fd <= 2 && !err; ++fd)
    err = ::posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (!err) err = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  if (err) return err;

  posix_spawnattr_t attr;
  if ((err = ::posix_spawnattr_init(&attr)) != 0) return err;
  // Default signal dispositions and an empty mask, whatever the calling thread had.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  err = ::posix_spawn(&pid, path.c_str(), actions.get(), &attr, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attr);
  if (err) return err;
  // Never waited for by the caller; reaped here, so that a finished launcher leaves no zombie.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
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

void record_start_environment() {
  auto& env = start_environment();
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  std::lock_guard lock(env.mutex);
  env.entries = std::move(entries);
  env.recorded = true;
}

void forget_start_environment() {
  auto& env = start_environment();
  std::lock_guard lock(env.mutex);
  env.entries.clear();
  env.recorded = false;
}

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail(error_text(EINVAL));
  // A NUL would cut an argument short and start something else than asked.
  for (const std::string& a : argv)
    if (a.find('\0') != std::string::npos) return fail(error_text(EINVAL));
  const std::vector<std::string> env = environment_for_children();
  std::string path;
  int err = find_program(argv[0], lookup(env, "PATH"), path);
  if (err == 0) err = start_detached(path, argv, env);
  if (err != 0) return fail(error_text(err));
  return {};
}

}  // namespace melvora
