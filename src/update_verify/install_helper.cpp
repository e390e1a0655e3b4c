#include "update_verify/install_helper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "update_verify/package_limits.h"
#include "update_verify/minisign.h"
#include "update_verify/version.h"

extern char** environ;

namespace melvora::updater::helper {
namespace {

constexpr const char* kCopyName = "update.deb";
constexpr size_t kMaxSignature = 4096;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

int refuse(const std::string& reason) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  return kExitRefused;
}

// A file the caller named: never through a symbolic link in its last part and only a regular
// file (a pipe or a device could hold the reader or answer differently on each read).
Fd open_given(const std::filesystem::path& path, struct stat& st) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  return fd;
}

std::optional<std::string> read_signature(const std::filesystem::path& path) {
  struct stat st{};
  Fd fd = open_given(path, st);
  if (!fd || st.st_size > static_cast<off_t>(kMaxSignature)) return std::nullopt;
  std::string text(kMaxSignature + 1, '\0');
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > kMaxSignature) return std::nullopt;
  }
  text.resize(got);
  return text;
}

// A fresh folder below root's own folder, removed with the copy when the run ends.
struct WorkFolder {
  std::filesystem::path path;
  Fd dir;
  ~WorkFolder() {
    if (!dir) return;
    ::unlinkat(dir.get(), kCopyName, 0);
    ::rmdir(path.c_str());
  }
};

bool make_work_folder(const std::filesystem::path& parent, WorkFolder& work) {
  if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Nobody else may own it, write in it or even look in it: names inside it stay ours.
  struct stat st{};
  Fd pfd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!pfd || ::fstat(pfd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return false;
  std::string tmpl = (parent / "install-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return false;
  work.path = tmpl;
  work.dir = Fd(::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!work.dir) {
    ::rmdir(tmpl.c_str());
    return false;
  }
  return true;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies what the package path holds now into the work folder; answers the refusal, if any.
std::optional<std::string> copy_package(const std::filesystem::path& package, const WorkFolder& work,
                                        uint64_t max_bytes) {
  struct stat st{};
  Fd src = open_given(package, st);
  if (!src) return std::string(kUnreadablePackage);
  const std::string too_large = std::string(kTooLarge) + " (en çok " + std::to_string(max_bytes >> 20) + " MiB)";
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large;
  Fd dst(::openat(work.dir.get(), kCopyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!dst) return std::string(kNoSafeFolder);
  std::vector<char> buf(1 << 16);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(src.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string(kUnreadablePackage);
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // The file may grow while it is read.
    if (total > max_bytes) return too_large;
    if (!write_all(dst.get(), buf.data(), static_cast<size_t>(n)))
      return std::string(kNoSpace);
  }
  if (::fsync(dst.get()) != 0) return std::string(kNoSpace);
  return std::nullopt;
}

// The package installer's environment: fixed, apart from the language of its messages.
std::vector<std::string> child_environment() {
  std::vector<std::string> env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                  "DEBIAN_FRONTEND=noninteractive"};
  for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const std::string_view v(value);
    // A locale name, never a path to locale files of someone else's choosing.
    if (v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.@-:") !=
        std::string_view::npos)
      continue;
    env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

int run_installer(const std::vector<std::string>& command, const std::filesystem::path& copy) {
  std::vector<std::string> args = command;
  for (auto& a : args)
    if (a == kCopyPlaceholder) a = copy.string();
  if (args.empty() || !args.front().starts_with('/')) {
    std::fprintf(stderr, "paket kurucusu yapılandırılmamış\n");
    return kExitInstallFailed;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    std::fprintf(stderr, "paket kurucusu başlatılamadı: %s\n", std::strerror(err));
    return kExitInstallFailed;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return kExitInstallFailed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kExitInstalled : kExitInstallFailed;
}

}  // namespace

int install_package(const std::filesystem::path& package, const std::filesystem::path& signature,
                    const Settings& settings) {
  if (!package.is_absolute() || !signature.is_absolute()) {
    std::fprintf(stderr, "kullanım: melvora-install-update /paket.deb /paket.deb.minisig\n");
    return kExitUsage;
  }
  auto key = parse_public_key(settings.public_key);
  if (!key) return refuse(key.error());
  const auto sig_text = read_signature(signature);
  if (!sig_text) return refuse(kBadSignature);
  auto sig = parse_signature(*sig_text);
  if (!sig) return refuse(sig.error());
  if (sig->key_id != key->key_id) return refuse(kWrongKeyId);
  // What the signed comment names; verified with the copy below, before anything is installed.
  const auto version = trusted_comment_field(sig->trusted_comment, "version");
  if (!version || !safe_version(*version) || trusted_comment_field(sig->trusted_comment, "file") != package.filename())
    return refuse(std::string(kNotThisRelease) + " (" + package.filename().string() + ")");
  // An older release, however well signed, would bring back what a newer one mended.
  if (compare_versions(*version, settings.own_version) <= 0) return refuse(kNotNewer);

  WorkFolder work;
  if (!make_work_folder(settings.work_parent, work)) return refuse(kNoSafeFolder);
  if (auto refused = copy_package(package, work, settings.max_bytes)) return refuse(*refused);
  const std::filesystem::path copy = work.path / kCopyName;
  // From here on only the copy counts: the caller's file may change, ours cannot.
  if (auto ok = verify_file(copy, *sig_text, *key); !ok) return refuse(ok.error());
  return run_installer(settings.install_command, copy);
}

}  // namespace melvora::updater::helper
