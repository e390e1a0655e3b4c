#include "file_ops/hashed_copy.h"

#include <glib.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "core/utf8.h"

namespace melvora::file_ops {

namespace {

constexpr size_t kAlign = 4096;
// Write-back is started every window and awaited one window later, so the device writes while
// the source is still being read and the final fsync has little left to do.
constexpr uint64_t kWritebackWindow = uint64_t{8} << 20;
constexpr size_t kReadAheadSlots = 4;

struct FreeDeleter {
  void operator()(std::byte* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::byte, FreeDeleter>;

Buffer aligned_buffer() {
  auto* p = static_cast<std::byte*>(std::aligned_alloc(kAlign, kChunkSize));
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, kChunkSize);
  return Buffer(p);
}

// Buffers are reused across the files of a transfer instead of faulting in fresh pages each time.
thread_local std::vector<Buffer> t_pool;

std::vector<Buffer>& buffer_pool() {
  auto& pool = t_pool;
  while (pool.size() < kReadAheadSlots + 1) pool.push_back(aligned_buffer());
  return pool;
}

class Fd {
 public:
  Fd(FileIo& io, int fd) : io_(io), fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int reset() {
    int r = 0;
    if (fd_ >= 0) r = io_.close(fd_);
    fd_ = -1;
    return r;
  }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  FileIo& io_;
  int fd_;
};

class Digest {
 public:
  Digest() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
    XXH3_64bits_reset(state_);
  }
  ~Digest() { XXH3_freeState(state_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void update(const void* data, size_t n) { XXH3_64bits_update(state_, data, n); }
  uint64_t value() const { return XXH3_64bits_digest(state_); }

 private:
  XXH3_state_t* state_;
};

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
    cv_.wait(lock, [&] { return !ready_.empty(); });
    current_ = ready_.front();
    ready_.pop_front();
    return Chunk{pool_[current_.slot].get(), current_.n};
  }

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

// Reads up to `want` bytes at `offset`, fewer only at end of file.
bool read_window(FileIo& io, int fd, uint64_t offset, uint64_t want, std::string& out) {
  out.resize(want);
  uint64_t got = 0;
  while (got < want) {
    ssize_t r = io.pread(fd, out.data() + got, want - got, static_cast<off_t>(offset + got));
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
  }
  out.resize(got);
  return true;
}

struct FileWindows {
  std::string head, tail;
};

bool read_windows(FileIo& io, const std::string& path, FileWindows& out) {
  int fd = io.open_read(path);
  if (fd < 0) return false;
  Fd guard(io, fd);
  FileStat st;
  if (io.fstat(fd, st) < 0) return false;
  const uint64_t window = std::min(st.size, kPresenceWindow);
  return read_window(io, fd, 0, window, out.head) &&
         read_window(io, fd, st.size - window, window, out.tail);
}

// Same size, same first and last 64 KiB: a cheap and sufficient sign of an earlier copy.
bool identical(FileIo& io, const std::string& candidate, uint64_t expected_size,
               const std::string& source_path) {
  FileStat st;
  if (io.stat(candidate, st) < 0 || !st.regular) return false;
  if (st.size != expected_size) return false;
  // A name that leads back to the source itself (a link to the card's file, a folder linked
  // into the card) is no earlier copy: the card would still hold the only one.
  FileStat source_st;
  if (io.stat(source_path, source_st) == 0 && same_file(st, source_st)) return false;
  FileWindows src, dst;
  if (!read_windows(io, source_path, src) || !read_windows(io, candidate, dst)) return false;
  return src.head == dst.head && src.tail == dst.tail;
}

std::string numbered(const NameParts& parts, uint64_t n) {
  return parts.stem + "_" + std::to_string(n) + parts.ext;
}

std::string text(std::string_view bytes) { return utf8_lossy(bytes); }

}  // namespace

void release_copy_buffers() { t_pool.clear(); }

uint64_t content_digest(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

std::string hex16(uint64_t digest) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(digest));
  return buf;
}

NameParts split_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string join_path(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

std::string file_name_of(const std::string& path) {
  std::filesystem::path p(path);
  auto name = p.filename().string();
  if (name == "." || name == "..") return "";
  return name;
}

std::string parent_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

std::string temporary_path(const std::string& folder, std::string_view name) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Keep the name readable but well inside NAME_MAX, cut on a UTF-8 character boundary.
  size_t keep = std::min<size_t>(name.size(), 100);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;
  std::string hidden;
  hidden.reserve(keep + 32);
  hidden.append(".").append(name.substr(0, keep)).append(".").append(hex16(rng())).append(".melvora-part");
  return join_path(folder, hidden);
}

bool is_leftover_part_name(std::string_view n) {
  constexpr std::string_view kSuffix = ".melvora-part";
  constexpr size_t kHex = 16;
  // "." + at least one byte of name + "." + 16 hex + suffix
  if (n.size() < 1 + 1 + 1 + kHex + kSuffix.size() || n.front() != '.' || !n.ends_with(kSuffix))
    return false;
  const std::string_view rest = n.substr(0, n.size() - kSuffix.size());
  const std::string_view hex = rest.substr(rest.size() - kHex);
  if (rest[rest.size() - kHex - 1] != '.') return false;
  return std::all_of(hex.begin(), hex.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

size_t remove_leftover_parts(FileIo& io, const std::string& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_leftover_part_name(name)) names.push_back(std::move(name));
  }
  size_t removed = 0;
  for (const std::string& name : names)
    if (io.remove_unlocked_file(join_path(folder, name)) == 0) ++removed;
  return removed;
}

namespace {

// Everything of a copy up to its flush; `out` holds the open destination afterwards.
Result<CopyOutput> write_copy(const CopyControl& ctl, const std::string& source,
                              const std::string& dest, const std::string& name,
                              const ProgressHook& hook, bool& created, Fd& out) {
  FileIo& io = ctl.io;
  created = false;
  const int in_fd = io.open_read(source);
  if (in_fd < 0) return fail("Kaynak dosya açılamadı (" + name + "): " + error_text(in_fd));
  Fd in(io, in_fd);
  const int out_fd = io.create_exclusive(dest, 0666);
  if (out_fd < 0) return fail("Hedef dosya oluşturulamadı (" + name + "): " + error_text(out_fd));
  created = true;
  out.adopt(out_fd);

  Digest digest;
  if (ctl.cancel.load(std::memory_order_relaxed)) return fail("İşlem iptal edildi");

  // What the source is before its first byte is read; anything written to it later shows as a
  // change before it may be removed.
  FileStat src_stat;
  if (io.fstat(in_fd, src_stat) < 0) src_stat = {};
  const bool large = src_stat.exists && src_stat.size > kChunkSize;
  ChunkReader reader(io, in_fd, large);
  uint64_t total = 0;
  uint64_t kicked = 0;   // write-back started up to here
  uint64_t awaited = 0;  // write-back finished up to here
  for (;;) {
    ChunkReader::Chunk chunk = reader.next();
    if (chunk.n < 0) return fail("Okuma hatası (" + name + "): " + error_text(static_cast<int>(chunk.n)));
    if (chunk.n == 0) break;
    const ssize_t w = write_all(io, out_fd, chunk.data, static_cast<size_t>(chunk.n));
    if (w < 0) return fail("Yazma hatası (" + name + "): " + error_text(static_cast<int>(w)));
    digest.update(chunk.data, static_cast<size_t>(chunk.n));
    reader.release();
    total += static_cast<uint64_t>(chunk.n);
    if (total - kicked >= kWritebackWindow) {
      io.start_writeback(out_fd, static_cast<off_t>(kicked), static_cast<off_t>(total - kicked), false);
      if (kicked > awaited) {
        io.start_writeback(out_fd, static_cast<off_t>(awaited), static_cast<off_t>(kicked - awaited), true);
        awaited = kicked;
      }
      kicked = total;
    }
    if (hook) hook(total, false);
    if (ctl.cancel.load(std::memory_order_relaxed)) return fail("İşlem iptal edildi");
  }
  return CopyOutput{digest.value(), total, src_stat};
}

// The checks after a flushed copy: compare with the pre-read, size, read-back, then put it in
// place and (moving) delete the source. Decides the fate of `temp` on every path.
TransferOutcome finish_copy(FileIo& io, const MediaFile& file, const std::string& temp,
                            const std::string& dest_path, bool verify_source, uint64_t first,
                            const CopyOutput& copied,
                            const std::optional<Result<uint64_t>>& read_back = std::nullopt) {
  const uint64_t written = copied.digest;
  const std::string& name = file.name;
  auto failed = [](std::string message) {
    return TransferOutcome{TransferKind::Failed, std::move(message), ""};
  };
  auto discard = [&] { io.unlink(temp); };
  if (verify_source && first != written) {
    discard();
    return failed("Kaynak okuma tutarsız (" + name + "): iki okuma farklı sonuç verdi (" +
                  hex16(first) + " ≠ " + hex16(written) +
                  ") — kart/okuyucu hatası olabilir, kaynak korundu");
  }
  FileStat st;
  const uint64_t actual = io.stat(temp, st) == 0 ? st.size : 0;
  if (actual != file.size) {
    discard();
    return failed("Dosya doğrulama hatası (" + name + "): beklenen " + std::to_string(file.size) +
                  " bayt, yazılan " + std::to_string(actual) + " bayt");
  }
  auto on_disk = read_back ? *read_back : disk_digest(io, temp, name);
  // The unverified copy is kept, but only under its hidden temporary name.
  if (!on_disk) return failed(on_disk.error());
  if (*on_disk != written) {
    discard();
    return failed("Bütünlük doğrulama hatası (" + name + "): yazılan " + hex16(written) +
                  ", diskte " + hex16(*on_disk) + " — kaynak korundu");
  }
  const std::string folder = parent_of(dest_path);
  auto placed = place_file(io, temp, dest_path, folder, name);
  if (!placed) {
    discard();
    return failed(placed.error());
  }
  return TransferOutcome{TransferKind::Placed, "", *placed, copied.source};
}

std::string vanished_message(const std::string& name) {
  return "Kaynak dosya aktarım sırasında karttan kayboldu (" + name +
         "): doğrulanan kopya hedefte, kartta artık yok";
}

}  // namespace

TransferOutcome settle_source(FileIo& io, const MediaFile& file, TransferOutcome out,
                              bool keep_source) {
  if (out.kind != TransferKind::Placed) return out;
  const std::string& name = file.name;
  FileStat now;
  const int st = io.stat(file.path, now);
  if (st == -ENOENT) {
    out.kind = TransferKind::SourceVanished;
    out.message = vanished_message(name);
    return out;
  }
  // Bytes written after the copy read the file (a camera still flushing, another program) are
  // only on the card: it must stay, and the copy must not pass for complete.
  if (st < 0 || !same_file_version(out.source, now)) {
    out.kind = TransferKind::Failed;
    out.message = st < 0 ? "Kaynak dosya denetlenemedi (" + name + "): " + error_text(st) +
                               " — doğrulanan kopya hedefte bırakıldı, kaynak korundu"
                         : "Kaynak dosya aktarım sırasında değişti (" + name +
                               "): doğrulanan kopya hedefte bırakıldı, kaynak korundu";
    return out;
  }
  if (keep_source) {
    out.kind = TransferKind::Transferred;
    return out;
  }
  parent_folder_sync(io, out.final_path);
  const int r = io.unlink(file.path);
  if (r == -ENOENT) {
    out.kind = TransferKind::SourceVanished;
    out.message = vanished_message(name);
  } else if (r < 0) {
    out.kind = TransferKind::SourceRetained;
    out.message = "Hedefe doğrulanarak yazıldı ama kaynaktan silinemedi (" + name + "): " +
                  error_text(r) + " — kart yazma korumalı olabilir";
  } else {
    out.kind = TransferKind::Transferred;
  }
  return out;
}

Result<CopyOutput> copy_with_digest(const CopyControl& ctl, const std::string& source,
                                    const std::string& dest, const std::string& name,
                                    uint64_t expected_size, const ProgressHook& hook,
                                    bool& created) {
  FileIo& io = ctl.io;
  Fd out(io, -1);
  auto copied = write_copy(ctl, source, dest, name, hook, created, out);
  if (!copied) return copied;
  int r = io.fsync(out.get());
  if (r == 0) r = out.reset();
  if (r < 0) return fail("Disk senkronizasyon hatası (" + name + "): " + error_text(r));
  if (hook) hook(std::max(copied->bytes, expected_size), true);
  return copied;
}

namespace {

Result<uint64_t> read_disk_digest(FileIo& io, const std::string& path, const std::string& name,
                                  std::byte* buf) {
  const int fd = io.open_read(path);
  if (fd < 0) return fail("Doğrulama okuma hatası (" + name + "): " + error_text(fd));
  Fd guard(io, fd);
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

}  // namespace

Result<uint64_t> disk_digest(FileIo& io, const std::string& path, const std::string& name) {
  return read_disk_digest(io, path, name, buffer_pool()[kReadAheadSlots].get());
}

void parent_folder_sync(FileIo& io, const std::string& path) {
  const std::string parent = parent_of(path);
  if (parent.empty()) return;
  const int fd = io.open_directory(parent);
  if (fd < 0) return;
  io.fsync(fd);
  io.close(fd);
}

bool already_present(FileIo& io, const std::string& folder, const std::string& name,
                     uint64_t expected_size, const std::string& source_path) {
  if (identical(io, join_path(folder, name), expected_size, source_path)) return true;
  const NameParts parts = split_name(name);
  for (uint64_t n = 2;; ++n) {
    const std::string candidate = join_path(folder, numbered(parts, n));
    FileStat st;
    if (io.stat(candidate, st) < 0) return false;
    if (identical(io, candidate, expected_size, source_path)) return true;
  }
}

std::string unique_destination(FileIo& io, const std::string& folder, const std::string& name) {
  // lstat: a dangling link still occupies its name and must not be written through.
  FileStat st;
  std::string path = join_path(folder, name);
  if (io.lstat(path, st) < 0) return path;
  const NameParts parts = split_name(name);
  for (uint64_t n = 2;; ++n) {
    path = join_path(folder, numbered(parts, n));
    if (io.lstat(path, st) < 0) return path;
  }
}

Result<std::string> place_file(FileIo& io, const std::string& temp, const std::string& wanted,
                               const std::string& folder, const std::string& name) {
  std::string target = wanted;
  int r = -EEXIST;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    r = io.rename_noreplace(temp, target);
    if (r == 0) return target;
    if (r != -EEXIST) break;
    target = unique_destination(io, folder, name);  // someone took the name meanwhile
  }
  return fail("Hedef dosya oluşturulamadı (" + name + "): " + error_text(r));
}

TransferOutcome transfer_media_file(const CopyControl& ctl, const MediaFile& file,
                                    const std::string& dest_path, bool keep_source,
                                    bool verify_source, const ProgressHook& hook) {
  FileIo& io = ctl.io;
  const std::string& name = file.name;
  auto failed = [](std::string message) {
    return TransferOutcome{TransferKind::Failed, std::move(message), ""};
  };

  if (!keep_source && !verify_source && io.rename_noreplace(file.path, dest_path) == 0)
    return TransferOutcome{TransferKind::MovedByRename, "", dest_path};

  uint64_t first = 0;
  if (verify_source) {
    auto d = disk_digest(io, file.path, name);
    if (!d) return failed(d.error());
    first = *d;
  }

  const std::string folder = parent_of(dest_path);
  const std::string temp = temporary_path(folder, file_name_of(dest_path));
  bool created = false;
  auto discard = [&] {
    if (created) io.unlink(temp);
  };

  auto copied = copy_with_digest(ctl, file.path, temp, name, file.size, hook, created);
  if (!copied) {
    discard();
    return failed(copied.error());
  }
  return finish_copy(io, file, temp, dest_path, verify_source, first, *copied);
}

struct PreReader::State {
  State(FileIo& io_, std::vector<const MediaFile*> files_) : io(io_), files(std::move(files_)) {}
  FileIo& io;
  std::vector<const MediaFile*> files;
  std::vector<std::optional<Result<uint64_t>>> results;
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;
};

PreReader::PreReader(FileIo& io, std::vector<const MediaFile*> files)
    : state_(std::make_unique<State>(io, std::move(files))) {
  State& st = *state_;
  st.results.resize(st.files.size());
  st.thread = std::thread([&st] {
    Buffer buf = aligned_buffer();
    for (size_t k = 0; k < st.files.size(); ++k) {
      {
        std::lock_guard lock(st.mutex);
        if (st.stop) return;
      }
      auto d = read_disk_digest(st.io, st.files[k]->path, st.files[k]->name, buf.get());
      {
        std::lock_guard lock(st.mutex);
        st.results[k] = std::move(d);
      }
      st.cv.notify_all();
    }
  });
}

PreReader::~PreReader() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->thread.join();
}

Result<uint64_t> PreReader::take(size_t k) {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->results[k].has_value(); });
  return *state_->results[k];
}

StagedCopy stage_copy(const CopyControl& ctl, const MediaFile& file, const std::string& temp,
                      bool verify_source, PreReader* pre_read, size_t pre_read_index) {
  FileIo& io = ctl.io;
  StagedCopy s;
  s.temp = temp;
  if (verify_source) {
    auto d = pre_read ? pre_read->take(pre_read_index) : disk_digest(io, file.path, file.name);
    if (!d) {
      s.error = d.error();
      return s;
    }
    s.first = *d;
  }
  Fd out(io, -1);
  auto copied = write_copy(ctl, file.path, temp, file.name,
                           [&](uint64_t bytes, bool) { s.progress.push_back(bytes); }, s.created, out);
  if (!copied) {
    // Nothing half-written is kept waiting for its turn.
    out.reset();
    if (s.created) io.unlink(temp);
    s.created = false;
    s.error = copied.error();
    s.cancel_seen = s.error == "İşlem iptal edildi";
    return s;
  }
  s.output = *copied;
  s.fd = out.release();
  return s;
}

void flush_staged(FileIo& io, const std::vector<StagedCopy*>& batch,
                  const std::vector<std::string>& names) {
  // Write-back of every copy is started first, so one journal commit covers the batch; each
  // copy is still fsynced on its own so that its own errors reach it.
  for (StagedCopy* s : batch)
    if (s->fd >= 0) io.start_writeback(s->fd, 0, 0, false);
  for (StagedCopy* s : batch) {
    if (s->fd < 0) continue;
    int r = io.fsync(s->fd);
    const int closed = io.close(s->fd);
    s->fd = -1;
    if (r == 0) r = closed;
    s->sync_result = r;
  }

  std::vector<size_t> ready;
  for (size_t k = 0; k < batch.size(); ++k)
    if (batch[k]->created && batch[k]->error.empty() && batch[k]->sync_result == 0) ready.push_back(k);
  std::atomic<size_t> next{0};
  auto work = [&](std::byte* buf) {
    for (size_t n; (n = next.fetch_add(1)) < ready.size();) {
      const size_t k = ready[n];
      batch[k]->read_back = read_disk_digest(io, batch[k]->temp, names[k], buf);
    }
  };
  if (ready.size() < 2) {
    work(buffer_pool()[kReadAheadSlots].get());
    return;
  }
  // Two reads in flight keep the device busy; the helper brings its own buffer.
  Buffer helper_buf = aligned_buffer();
  std::thread helper(work, helper_buf.get());
  try {
    work(buffer_pool()[kReadAheadSlots].get());
  } catch (...) {
    next.store(ready.size());
    helper.join();
    throw;
  }
  helper.join();
}

void discard_staged(FileIo& io, StagedCopy& s) {
  if (s.fd >= 0) io.close(s.fd);
  s.fd = -1;
  if (s.created) io.unlink(s.temp);
  s.created = false;
}

TransferOutcome finish_staged(FileIo& io, const MediaFile& file, StagedCopy& s,
                              const std::string& dest_path, bool keep_source, bool verify_source,
                              const ProgressHook& hook) {
  if (!keep_source && !verify_source && io.rename_noreplace(file.path, dest_path) == 0) {
    discard_staged(io, s);
    return TransferOutcome{TransferKind::MovedByRename, "", dest_path};
  }
  for (uint64_t bytes : s.progress)
    if (hook) hook(bytes, false);
  std::string error = s.error;
  if (error.empty() && s.sync_result < 0)
    error = "Disk senkronizasyon hatası (" + file.name + "): " + error_text(s.sync_result);
  if (!error.empty()) {
    discard_staged(io, s);
    return TransferOutcome{TransferKind::Failed, std::move(error), ""};
  }
  if (hook) hook(std::max(s.output.bytes, file.size), true);
  s.created = false;  // from here the checks decide what becomes of the copy
  return finish_copy(io, file, s.temp, dest_path, verify_source, s.first, s.output, s.read_back);
}

bool is_sidecar_extension(std::string_view ext) {
  static constexpr std::array<std::string_view, 9> kSet = {"xml", "xmp", "thm", "lrf", "cpi",
                                                          "srt", "smi", "ppn", "bim"};
  std::string lower(ext);
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  return std::find(kSet.begin(), kSet.end(), lower) != kSet.end();
}

std::string lower_text(std::string_view bytes) {
  const std::string valid = utf8_lossy(bytes);
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

bool sidecar_key_matches(std::string_view media_key, std::string_view key) {
  if (key == media_key) return true;
  if (key.size() > media_key.size() && key.starts_with(media_key)) {
    const char next = key[media_key.size()];
    if (next < '0' || next > '9') return true;
  }
  const size_t a = media_key.find('_');
  const size_t b = key.find('_');
  if (a != std::string_view::npos && b != std::string_view::npos) {
    const std::string_view ra = media_key.substr(a + 1), rb = key.substr(b + 1);
    if (!ra.empty() && ra == rb) return true;
  }
  return false;
}

namespace {

// The stem as the standard library's path rules see it (".x" is all stem, "a." is "a").
std::string stem_of(const std::string& file_name) {
  return std::filesystem::path(file_name).stem().string();
}

}  // namespace

SidecarIndex build_sidecar_index(const std::vector<const MediaFile*>& files) {
  namespace fs = std::filesystem;
  SidecarIndex index;
  std::unordered_set<std::string> visited;
  for (const MediaFile* file : files) {
    const std::string folder = parent_of(file->path);
    if (folder.empty()) continue;
    const std::string key = text(folder);
    if (!visited.insert(key).second) continue;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) continue;
    auto& by_stem = index[key];
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string entry = it->path().filename().string();
      if (entry.starts_with(".") && is_valid_utf8(entry)) continue;
      std::error_code sec;
      if (!fs::is_regular_file(it->path(), sec)) continue;
      const fs::path ext = it->path().extension();
      if (ext.empty() || ext == ".") continue;
      const std::string ext_text = ext.string().substr(1);
      if (!is_valid_utf8(ext_text) || !is_sidecar_extension(ext_text)) continue;
      by_stem[lower_text(stem_of(entry))].push_back(join_path(folder, entry));
    }
  }
  return index;
}

namespace {

// Copies one sidecar under a hidden name, flushes, reads it back and puts it in place.
Result<std::string> copy_sidecar(const CopyControl& ctl, const std::string& source,
                                 const std::string& dest, const std::string& display) {
  FileIo& io = ctl.io;
  const int in_fd = io.open_read(source);
  if (in_fd < 0) return fail("Sidecar okunamadı (" + display + "): " + error_text(in_fd));
  Fd in(io, in_fd);
  const std::string folder = parent_of(dest);
  const std::string temp = temporary_path(folder, file_name_of(dest));
  const int out_fd = io.create_exclusive(temp, 0666);
  if (out_fd < 0) return fail("Sidecar oluşturulamadı (" + display + "): " + error_text(out_fd));
  Fd out(io, out_fd);
  auto failed = [&](std::string message) -> Result<std::string> {
    out.reset();
    io.unlink(temp);
    return fail(std::move(message));
  };

  std::byte* buf = buffer_pool()[0].get();
  Digest digest;
  uint64_t written = 0;
  if (ctl.cancel.load(std::memory_order_relaxed)) return failed("İşlem iptal edildi");
  for (;;) {
    ssize_t n = io.read(in_fd, buf, kChunkSize);
    if (n < 0) return failed("Sidecar okuma hatası (" + display + "): " + error_text(static_cast<int>(n)));
    if (n == 0) break;
    ssize_t w = write_all(io, out_fd, buf, static_cast<size_t>(n));
    if (w < 0) return failed("Sidecar yazılamadı (" + display + "): " + error_text(static_cast<int>(w)));
    digest.update(buf, static_cast<size_t>(n));
    written += static_cast<uint64_t>(n);
    if (ctl.cancel.load(std::memory_order_relaxed)) return failed("İşlem iptal edildi");
  }
  int r = io.fsync(out_fd);
  if (r == 0) r = out.reset();
  if (r < 0) return failed("Sidecar senkronizasyon hatası (" + display + "): " + error_text(r));
  FileStat st;
  const uint64_t size = io.stat(temp, st) == 0 ? st.size : 0;
  auto on_disk = disk_digest(io, temp, display);
  if (!on_disk) return failed(on_disk.error());
  if (size != written || *on_disk != digest.value())
    return failed("Sidecar doğrulama hatası (" + display + ")");
  auto placed = place_file(io, temp, dest, folder, display);
  if (!placed) {
    io.unlink(temp);
    return fail("Sidecar oluşturulamadı (" + display + "): " +
                placed.error().substr(placed.error().find("): ") + 3));
  }
  return *placed;
}

}  // namespace

void transfer_sidecars(const CopyControl& ctl, const std::string& media_path,
                       const std::string& dest_folder, bool keep_source, const SidecarIndex& index,
                       std::unordered_set<std::string>& handled, SidecarLists lists,
                       std::vector<SidecarRemoval>& removals) {
  FileIo& io = ctl.io;
  const std::string folder = parent_of(media_path);
  if (folder.empty()) return;
  auto found = index.find(text(folder));
  if (found == index.end()) return;
  const std::string media_key = lower_text(stem_of(file_name_of(media_path)));

  for (const auto& [key, paths] : found->second) {
    if (!sidecar_key_matches(media_key, key)) continue;
    for (const std::string& path : paths) {
      if (handled.contains(path)) continue;
      const std::string file_name = file_name_of(path);
      const std::string display = text(file_name);
      auto record_failure = [&](std::string message) {
        if (!display.empty()) lists.sidecar_failed.push_back(display);
        lists.errors.push_back(std::move(message));
      };
      if (ctl.cancel.load(std::memory_order_relaxed)) {
        record_failure("İşlem iptal edildi");
        continue;
      }
      if (file_name.empty()) {
        record_failure("Sidecar dosya adı okunamadı");
        continue;
      }
      FileStat st;
      const uint64_t size = io.stat(path, st) == 0 ? st.size : 0;
      if (already_present(io, dest_folder, file_name, size, path)) {
        handled.insert(path);
        continue;
      }
      // Always copied, never renamed: a sidecar leaves the card only after its media file did.
      const std::string dest = unique_destination(io, dest_folder, file_name);
      auto copied = copy_sidecar(ctl, path, dest, display);
      if (!copied) {
        record_failure(copied.error());
        continue;
      }
      if (!keep_source) removals.push_back({path, *copied, display});
      handled.insert(path);
    }
  }
}

void remove_sidecar_sources(FileIo& io, const std::vector<SidecarRemoval>& removals,
                            SidecarLists lists) {
  for (const SidecarRemoval& s : removals) {
    // The card may hold the only copy: make the new name durable before removing it there.
    parent_folder_sync(io, s.copy);
    const int r = io.unlink(s.source);
    if (r < 0 && r != -ENOENT) {
      lists.source_retained_files.push_back(s.display);
      lists.errors.push_back("Sidecar hedefe yazıldı ama kaynaktan silinemedi (" + s.display +
                             "): " + error_text(r));
    }
  }
}

}  // namespace melvora::file_ops
