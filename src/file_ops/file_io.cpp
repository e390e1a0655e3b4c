#include "file_ops/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace melvora::file_ops {

namespace {

// A path with an embedded NUL would be cut short by the kernel and name another file.
bool usable(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

int ret(int r) { return r < 0 ? -errno : r; }

int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void fill(const struct stat& st, FileStat& out) {
  out.exists = true;
  out.regular = S_ISREG(st.st_mode);
  out.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.mtime_ns = nanoseconds(st.st_mtim);
  out.ctime_ns = nanoseconds(st.st_ctim);
}

}  // namespace

bool same_file(const FileStat& a, const FileStat& b) {
  return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
}

bool same_file_version(const FileStat& a, const FileStat& b) {
  return same_file(a, b) && a.size == b.size && a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

int FileIo::open_read(const std::string& path) {
  if (!usable(path)) return -EINVAL;
  return ret(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

int FileIo::create_exclusive(const std::string& path, mode_t mode) {
  if (!usable(path)) return -EINVAL;
  const int fd = ret(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  // Only a courtesy towards other runs' clean-up; a file system without locks still copies.
  if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

int FileIo::open_directory(const std::string& path) {
  if (!usable(path)) return -EINVAL;
  return ret(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

ssize_t FileIo::read(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -errno : r;
  }
}

ssize_t FileIo::pread(int fd, void* buf, size_t n, off_t offset) {
  for (;;) {
    ssize_t r = ::pread(fd, buf, n, offset);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -errno : r;
  }
}

ssize_t FileIo::write(int fd, const void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::write(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -errno : r;
  }
}

int FileIo::fsync(int fd) { return ret(::fsync(fd)); }

int FileIo::start_writeback(int fd, off_t offset, off_t length, bool wait) {
  unsigned flags = SYNC_FILE_RANGE_WRITE;
  if (wait) flags |= SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WAIT_AFTER;
  return ret(::sync_file_range(fd, offset, length, flags));
}

void FileIo::sync_together(const std::vector<int>& fds, std::vector<int>& results) {
  results.assign(fds.size(), 0);
  for (int fd : fds) start_writeback(fd, 0, 0, false);
  // One flush per device: a flush per file costs a device cache flush each, far more than the
  // write itself. Several devices (a main and a backup destination) are flushed at the same time.
  std::vector<std::pair<uint64_t, int>> flushed;  // device -> syncfs result
  std::vector<int> device_of(fds.size(), -1);      // index into flushed, -1 when fstat failed
  std::vector<int> first_fd;                       // one fd per device
  for (size_t k = 0; k < fds.size(); ++k) {
    FileStat st;
    if (fstat(fds[k], st) != 0) continue;
    auto it = std::find_if(flushed.begin(), flushed.end(), [&](auto& d) { return d.first == st.dev; });
    if (it == flushed.end()) {
      it = flushed.insert(flushed.end(), {st.dev, -ENOTSUP});
      first_fd.push_back(fds[k]);
    }
    device_of[k] = static_cast<int>(it - flushed.begin());
  }
  {
    std::vector<std::thread> others;
    for (size_t d = 1; d < flushed.size(); ++d)
      others.emplace_back([&, d] { flushed[d].second = ret(::syncfs(first_fd[d])); });
    if (!flushed.empty()) flushed[0].second = ret(::syncfs(first_fd[0]));
    for (std::thread& t : others) t.join();
  }
  for (size_t k = 0; k < fds.size(); ++k) {
    const int fs_result = device_of[k] < 0 ? -ENOTSUP : flushed[device_of[k]].second;
    int r = -ENOTSUP;
    // After a clean syncfs the data is on the device; waiting on the file's own write-back still
    // reports an error that struck this file.
    if (fs_result == 0) r = start_writeback(fds[k], 0, 0, true);
    if (r == -ENOTSUP || r == -EINVAL || r == -ESPIPE || r == -ENOSYS) r = fsync(fds[k]);
    else if (fs_result != 0) r = fsync(fds[k]);
    results[k] = r;
  }
}

int FileIo::drop_cache(int fd) {
  int r = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return r == 0 ? 0 : -r;
}

int FileIo::close(int fd) { return ret(::close(fd)); }

int FileIo::fstat(int fd, FileStat& out) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return -errno;
  fill(st, out);
  return 0;
}

int FileIo::stat(const std::string& path, FileStat& out) {
  out = {};
  if (!usable(path)) return -EINVAL;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return -errno;
  fill(st, out);
  return 0;
}

int FileIo::lstat(const std::string& path, FileStat& out) {
  out = {};
  if (!usable(path)) return -EINVAL;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return -errno;
  fill(st, out);
  return 0;
}

int FileIo::rename_noreplace(const std::string& from, const std::string& to) {
  if (!usable(from) || !usable(to)) return -EINVAL;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return -err;
  // The file system does not know the flag: a hard link cannot replace anything either.
  if (::link(from.c_str(), to.c_str()) != 0) {
    const int link_err = errno;
    if (link_err != EPERM && link_err != ENOTSUP && link_err != EOPNOTSUPP) return -link_err;
    // No hard links either (FAT-like file systems): check, then rename. Only a writer racing
    // within this gap could be replaced, the best such a file system allows.
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0) return -EEXIST;
    return ret(::rename(from.c_str(), to.c_str()));
  }
  if (::unlink(from.c_str()) != 0) {
    const int unlink_err = errno;
    ::unlink(to.c_str());  // undo, so the file keeps exactly one name
    return -unlink_err;
  }
  return 0;
}

int FileIo::unlink(const std::string& path) {
  if (!usable(path)) return -EINVAL;
  return ret(::unlink(path.c_str()));
}

int FileIo::remove_unlocked_file(const std::string& path, int64_t min_age_seconds) {
  if (!usable(path)) return -EINVAL;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -errno;
  struct stat st{};
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  auto young = [&] { return now.tv_sec - st.st_mtim.tv_sec < min_age_seconds; };
  int r = 0;
  if (::fstat(fd, &st) != 0) r = -errno;
  else if (!S_ISREG(st.st_mode)) r = -EPERM;
  else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) r = errno == EWOULDBLOCK ? -EBUSY : -errno;
  else if (young()) r = -EBUSY;  // where locks do not reach (another machine), age decides
  else if (::unlink(path.c_str()) != 0) r = -errno;
  ::close(fd);
  return r;
}

FileIo& posix_file_io() {
  static FileIo io;
  return io;
}

std::string error_text(int err) {
  if (err < 0) err = -err;
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace melvora::file_ops
