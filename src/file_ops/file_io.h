#pragma once
// The thin system-call seam of the copy engine. Everything that reads, writes, flushes, renames
// or deletes footage goes through here so tests can inject EIO, ENOSPC, failed syncs, flipped
// bytes and refused deletions. Calls return a value >= 0 on success and -errno on failure.
// Implementations must be safe to call from two threads at once (the engine reads ahead on a
// helper thread while it writes).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melvora::file_ops {

struct FileStat {
  bool regular = false;
  bool exists = false;
  uint64_t size = 0;
  // Which file, and which version of it: together with the size these change whenever the file
  // is replaced or written to (timestamps in nanoseconds since the epoch).
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
};

// The same file (device and inode), unchanged in size, modification and change time.
bool same_file_version(const FileStat& a, const FileStat& b);
// The same file (device and inode), whatever its content.
bool same_file(const FileStat& a, const FileStat& b);

class FileIo {
 public:
  virtual ~FileIo() = default;

  virtual int open_read(const std::string& path);
  // O_CREAT | O_EXCL: never opens or truncates a file that is already there. The new file is
  // held with an exclusive flock while open, so a clean-up elsewhere leaves it alone.
  virtual int create_exclusive(const std::string& path, mode_t mode);
  virtual int open_directory(const std::string& path);
  virtual ssize_t read(int fd, void* buf, size_t n);
  virtual ssize_t pread(int fd, void* buf, size_t n, off_t offset);
  virtual ssize_t write(int fd, const void* buf, size_t n);
  virtual int fsync(int fd);
  // Starts (or, with wait, finishes) write-back of a range; only a speed-up, fsync still decides.
  virtual int start_writeback(int fd, off_t offset, off_t length, bool wait);
  // Makes several new files durable at once: write-back started on all, one flush per file
  // system (syncfs, which reports write-back errors since the first of them was opened), then
  // each file's own write-back errors collected without another device flush. Where that cannot
  // vouch for a file, it is fsynced on its own. `results[k]` answers for fds[k] (0 or -errno).
  virtual void sync_together(const std::vector<int>& fds, std::vector<int>& results);
  virtual int drop_cache(int fd);  // posix_fadvise(POSIX_FADV_DONTNEED) over the whole file
  virtual int close(int fd);
  virtual int fstat(int fd, FileStat& out);
  virtual int stat(const std::string& path, FileStat& out);   // follows links
  virtual int lstat(const std::string& path, FileStat& out);  // does not
  // Never replaces an existing `to`: renameat2(RENAME_NOREPLACE), or link + unlink where the
  // file system refuses that flag. -EEXIST when `to` is taken.
  virtual int rename_noreplace(const std::string& from, const std::string& to);
  virtual int unlink(const std::string& path);
  // Removes `path` only when it is a regular file (not a link) that nobody holds locked and
  // that was last written at least `min_age_seconds` ago: -EBUSY when a writer holds it or it is
  // younger, -ELOOP or -EPERM-like errors for anything else.
  virtual int remove_unlocked_file(const std::string& path, int64_t min_age_seconds = 0);
};

// The process-wide plain POSIX implementation.
FileIo& posix_file_io();

// The operating system's text for an errno value (accepts either sign).
std::string error_text(int err);

}  // namespace melvora::file_ops
