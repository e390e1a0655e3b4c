#pragma once
// The hashed copy: a source copied into a new file while the bytes written are hashed, then
// flushed to the device; and the digest of a file as read back from the device, its cached pages
// dropped first. Everything blocks and runs on the copy job's thread (a large file is read ahead
// on a short-lived helper while the copy writes).
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/result.h"
#include "file_ops/copy_buffers.h"
#include "file_ops/file_io.h"
#include "file_ops/owned_fd.h"

namespace melvora::file_ops {

// What every step needs: the system-call seam and the cancel-request flag.
struct CopyControl {
  FileIo& io;
  const std::atomic<bool>& cancel;
};

// Called with the bytes of this file counted so far; `final` at the end of a copy, when the
// caller must emit whatever the time since the last event.
using ProgressHook = std::function<void(uint64_t bytes, bool final)>;

struct CopyOutput {
  uint64_t digest = 0;
  uint64_t bytes = 0;
  FileStat source;  // the source as it was when opened for this copy
};

// Writes all `n` bytes: the count, or -errno (-EIO when the device takes nothing).
ssize_t write_all(FileIo& io, int fd, const std::byte* data, size_t n);

// Everything of a copy up to its flush: `dest` created exclusively (0666 before umask), the
// source written into it and hashed, the cancel request checked before the first read and after
// every chunk. `out` holds the open destination afterwards; `created` tells whether `dest` is
// ours to remove.
Result<CopyOutput> write_copy(const CopyControl& ctl, const std::string& source,
                              const std::string& dest, const std::string& name,
                              const ProgressHook& hook, bool& created, OwnedFd& out);

// One destination of a copy that feeds several from one read of the source.
struct CopyTarget {
  std::string path;
  bool created = false;  // `path` exists and is ours to remove
  OwnedFd* out = nullptr;  // holds the open destination afterwards
  std::string error;       // this destination's own failure; the others go on without it
};

// write_copy into every target at once: the source is opened and read once, each chunk written
// to every target still fine and hashed once. A target that cannot be created or written is
// dropped with its `error` set. Fails as a whole only on what concerns the source (open, read),
// on the cancel request, or when no target is left (then with the first target's error).
Result<CopyOutput> write_copies(const CopyControl& ctl, const std::string& source,
                                std::span<CopyTarget> targets, const std::string& name,
                                const ProgressHook& hook);

// write_copy, then the flush to the device and the hook's final call (topped up to
// `expected_size` when fewer bytes were read). `out` keeps the flushed copy open, and with it
// the lock that keeps other runs' clean-up away, until the caller has given it its final name.
Result<CopyOutput> copy_with_digest(const CopyControl& ctl, const std::string& source,
                                    const std::string& dest, const std::string& name,
                                    uint64_t expected_size, const ProgressHook& hook, bool& created,
                                    OwnedFd& out);

// Digest of the file as read back from the device (cached pages dropped first).
Result<uint64_t> disk_digest(FileIo& io, const std::string& path, const std::string& name);
// The same through the caller's buffer (kChunkSize bytes), for threads other than the copy's.
Result<uint64_t> disk_digest(FileIo& io, const std::string& path, const std::string& name,
                             std::byte* buffer);

// Makes a new name in the path's folder durable; errors are ignored.
void parent_folder_sync(FileIo& io, const std::string& path);

}  // namespace melvora::file_ops
