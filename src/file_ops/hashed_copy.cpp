/*
 * Copies a source into one or more new files while hashing its bytes, and hashes a finished file
 * again from the device. write_copies does the copying: it pulls chunks from ChunkReader, which
 * has a helper thread fill buffers ahead when the source is large, writes each chunk to the
 * targets still fine, then hashes it once. write_copy wraps it for a single target, and
 * copy_with_digest adds the flush that write_copies leaves to its caller. A failed or cancelled
 * copy leaves its files in place, so `created` tells the caller what to remove.
 */
#include "file_ops/hashed_copy.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "file_ops/content_digest.h"
#include "file_ops/path_parts.h"

namespace melvora::file_ops {

namespace {

// Write-back is started every window and awaited one window later, so the device writes while
// the source is still being read and the final fsync has little left to do.
constexpr uint64_t kWritebackWindow = uint64_t{8} << 20;

// Reads the source in chunks; for files larger than one chunk a helper thread reads ahead
// into a few buffers while the caller writes, so the card and the disk work at the same time.
class ChunkReader {
 public:
  struct Chunk {
    const std::byte* data = nullptr;
    ssize_t n = 0;  // bytes, 0 at end of file, -errno on error
  };

  ChunkReader(FileIo& io, int fd, bool ahead) : io_(io), fd_(fd), pool_(buffer_pool()) {
    if (!ahead) return;
    for (size_t i = 0; i < kReadAheadSlots; ++i) free_.push_back(i);
    thread_ = std::thread([this] { run(); });
  }

  // Raises the flag under the mutex so the helper cannot miss it between testing its condition and
  // going to sleep. A read already under way finishes first, because join waits for it.
  ~ChunkReader() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // The previous chunk must be released before asking for the next one.
  Chunk next() {
    if (!thread_.joinable()) {
      ssize_t n = io_.read(fd_, pool_[0].get(), kChunkSize);
      return Chunk{pool_[0].get(), n};
    }
    std::unique_lock lock(mutex_);
    // The helper ends once it has queued a count of 0 or below, so asking again after such a chunk
    // would wait forever.
    cv_.wait(lock, [&] { return !ready_.empty(); });
    current_ = ready_.front();
    ready_.pop_front();
    return Chunk{pool_[current_.slot].get(), current_.n};
  }

  // Hands the slot back to the helper, which may overwrite it at once: the chunk's data must not
  // be used after this.
  void release() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      free_.push_back(current_.slot);
    }
    cv_.notify_all();
  }

 private:
  struct Filled {
    size_t slot = 0;
    ssize_t n = 0;
  };

  void run() {
    for (;;) {
      size_t slot;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || !free_.empty(); });
        if (stop_) return;
        slot = free_.front();
        free_.pop_front();
      }
      // Read outside the lock, so the consumer can take finished chunks meanwhile. The slot sits
      // in neither queue now, so its buffer is the helper's alone, and with a single reading
      // thread chunks queue up in file order.
      ssize_t n = io_.read(fd_, pool_[slot].get(), kChunkSize);
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(Filled{slot, n});
      }
      cv_.notify_all();
      if (n <= 0) return;  // end of file or error: the consumer stops here too
    }
  }

  FileIo& io_;
  int fd_;
  std::vector<Buffer>& pool_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<size_t> free_;
  std::deque<Filled> ready_;
  Filled current_;
  bool stop_ = false;
};

}  // namespace

// A short write is resumed where it stopped: with n = 10 and a first write of 6, the next call
// offers 4 bytes from data + 6. After an error the bytes already taken stay in the file.
ssize_t write_all(FileIo& io, int fd, const std::byte* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = io.write(fd, data + done, n - done);
    if (w < 0) return w;
    if (w == 0) return -EIO;  // the device took nothing: never spin
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

Result<CopyOutput> write_copies(const CopyControl& ctl, const std::string& source,
                                std::span<CopyTarget> targets, const std::string& name,
                                const ProgressHook& hook) {
  FileIo& io = ctl.io;
  // `error` is not reset here: a non-empty one marks a target as dropped, so it must arrive empty.
  for (CopyTarget& t : targets) t.created = false;
  const int in_fd = io.open_read(source);
  if (in_fd < 0) return fail("Kaynak dosya açılamadı (" + name + "): " + error_text(in_fd));
  OwnedFd in(io, in_fd);
  size_t live = 0;
  for (CopyTarget& t : targets) {
    const int out_fd = io.create_exclusive(t.path, 0666);
    if (out_fd < 0) {
      t.error = "Hedef dosya oluşturulamadı (" + name + "): " + error_text(out_fd);
      continue;
    }
    t.created = true;
    t.out->adopt(out_fd);
    ++live;
  }
  // Picks the first error in target order, not in time; the general text covers an empty target
  // list.
  auto none_left = [&] {
    for (CopyTarget& t : targets)
      if (!t.error.empty()) return fail(t.error);
    return fail("Hedef dosya oluşturulamadı (" + name + ")");
  };
  if (live == 0) return none_left();

  Digest digest;
  if (ctl.cancel.load(std::memory_order_relaxed)) return fail("İşlem iptal edildi");

  // What the source is before its first byte is read; anything written to it later shows as a
  // change before it may be removed.
  FileStat src_stat;
  // A failed fstat does not stop the copy: the empty stat has `exists` false, so same_file_version
  // matches it with nothing, and the source is read without the helper.
  if (io.fstat(in_fd, src_stat) < 0) src_stat = {};
  const bool large = src_stat.exists && src_stat.size > kChunkSize;
  // Declared after `in` and so destroyed before it: the helper is joined before its descriptor is
  // closed.
  ChunkReader reader(io, in_fd, large);
  uint64_t total = 0;
  uint64_t kicked = 0;   // write-back started up to here
  uint64_t awaited = 0;  // write-back finished up to here
  for (;;) {
    ChunkReader::Chunk chunk = reader.next();
    if (chunk.n < 0) return fail("Okuma hatası (" + name + "): " + error_text(static_cast<int>(chunk.n)));
    if (chunk.n == 0) break;
    for (CopyTarget& t : targets) {
      if (!t.error.empty()) continue;
      const ssize_t w = write_all(io, t.out->get(), chunk.data, static_cast<size_t>(chunk.n));
      if (w < 0) {
        t.error = "Yazma hatası (" + name + "): " + error_text(static_cast<int>(w));
        --live;
      }
    }
    if (live == 0) return none_left();
    // Must come before release, while the buffer still belongs to this loop.
    digest.update(chunk.data, static_cast<size_t>(chunk.n));
    reader.release();
    total += static_cast<uint64_t>(chunk.n);
    // With totals of exactly 8 and then 16 MiB, the first pass starts bytes 0 to 8 MiB and awaits
    // nothing; the second starts 8 to 16 MiB, awaits 0 to 8 and moves `awaited` to 8 MiB.
    if (total - kicked >= kWritebackWindow) {
      for (CopyTarget& t : targets) {
        if (!t.error.empty()) continue;
        const int fd = t.out->get();
        io.start_writeback(fd, static_cast<off_t>(kicked), static_cast<off_t>(total - kicked), false);
        if (kicked > awaited)
          io.start_writeback(fd, static_cast<off_t>(awaited), static_cast<off_t>(kicked - awaited), true);
      }
      if (kicked > awaited) awaited = kicked;
      kicked = total;
    }
    if (hook) hook(total, false);
    if (ctl.cancel.load(std::memory_order_relaxed)) return fail("İşlem iptal edildi");
  }
  return CopyOutput{digest.value(), total, src_stat};
}

// With one target, its own failure leaves none alive, so its error becomes the result. `created`
// is passed on in failure too.
Result<CopyOutput> write_copy(const CopyControl& ctl, const std::string& source,
                              const std::string& dest, const std::string& name,
                              const ProgressHook& hook, bool& created, OwnedFd& out) {
  CopyTarget target{dest, false, &out, {}};
  auto copied = write_copies(ctl, source, std::span<CopyTarget>(&target, 1), name, hook);
  created = target.created;
  return copied;
}

// The final hook call comes only after a successful flush: 90 bytes read of 100 expected report
// 100, while 110 read report 110.
Result<CopyOutput> copy_with_digest(const CopyControl& ctl, const std::string& source,
                                    const std::string& dest, const std::string& name,
                                    uint64_t expected_size, const ProgressHook& hook,
                                    bool& created, OwnedFd& out) {
  FileIo& io = ctl.io;
  auto copied = write_copy(ctl, source, dest, name, hook, created, out);
  if (!copied) return copied;
  const int r = io.fsync(out.get());
  if (r < 0) return fail("Disk senkronizasyon hatası (" + name + "): " + error_text(r));
  if (hook) hook(std::max(copied->bytes, expected_size), true);
  return copied;
}

Result<uint64_t> disk_digest(FileIo& io, const std::string& path, const std::string& name,
                             std::byte* buf) {
  const int fd = io.open_read(path);
  if (fd < 0) return fail("Doğrulama okuma hatası (" + name + "): " + error_text(fd));
  OwnedFd guard(io, fd);
  // The kernel keeps pages not yet written out, so the file must be flushed beforehand for the
  // reads below to reach the device.
  io.drop_cache(fd);
  Digest digest;
  for (;;) {
    ssize_t n = io.read(fd, buf, kChunkSize);
    if (n < 0) return fail("Doğrulama okuma hatası (" + name + "): " + error_text(static_cast<int>(n)));
    if (n == 0) break;
    digest.update(buf, static_cast<size_t>(n));
  }
  io.drop_cache(fd);
  return digest.value();
}

Result<uint64_t> disk_digest(FileIo& io, const std::string& path, const std::string& name) {
  return disk_digest(io, path, name, buffer_pool()[kReadBackSlot].get());
}

// A file's own fsync need not cover its directory entry, hence the separate fsync of the folder.
void parent_folder_sync(FileIo& io, const std::string& path) {
  const std::string parent = parent_of(path);
  if (parent.empty()) return;
  const int fd = io.open_directory(parent);
  if (fd < 0) return;
  io.fsync(fd);
  io.close(fd);
}

}  // namespace melvora::file_ops
