#pragma once
// Shared pieces of the copy-engine tests: scratch folders, a recording event sink, a manual
// clock, and an I/O seam that injects faults into chosen files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/event_sink.h"
#include "file_ops/copy_engine.h"
#include "file_ops/file_io.h"
#include "file_ops/media_types.h"
#include "support/temp_dir.h"

namespace melvora::file_ops::testing {

namespace fs = std::filesystem;

// The shared temporary folder (support/temp_dir.h), with the string paths the copy tests pass
// around: path("a/b") is "<root>/a/b".
class TempDir : public melvora::testing::TempDir {
 public:
  explicit TempDir(const fs::path& parent = fs::temp_directory_path())
      : melvora::testing::TempDir("melvora-copy", parent) {}
  std::string path(const std::string& rel = "") const {
    const std::string root = melvora::testing::TempDir::path().string();
    return rel.empty() ? root : root + "/" + rel;
  }
};

// Deterministic, non-repeating bytes so that a wrong offset or a dropped chunk shows.
inline std::string pattern(size_t size, uint32_t seed = 1) {
  std::string s(size, '\0');
  std::mt19937 rng(seed);
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

inline void write_file(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline MediaFile media(const std::string& path, std::optional<uint64_t> size = {}) {
  MediaFile f;
  f.path = path;
  f.name = fs::path(path).filename().string();
  f.size = size ? *size : fs::file_size(path);
  f.kind = "video";
  return f;
}

// Every entry of a folder, hidden ones included.
inline std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  std::vector<Json> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (auto& [n, p] : events_)
      if (n == name) out.push_back(p);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

class ManualClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return {}; }
  std::chrono::steady_clock::time_point monotonic() override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load()));
  }
  void sleep_for(std::chrono::milliseconds) override {}
  std::atomic<int64_t> ms{0};
};

// The real calls, with per-path fault hooks. Paths are matched on their file name, and temporary
// copies (hidden names) on the file name they stand for, so a test can say "the copy of a.mp4".
class FaultIo : public FileIo {
 public:
  struct Faults {
    int read_error = 0;            // -errno returned by the read at index `read_error_at`
    int read_error_at = 0;
    int read_error_open = 0;       // only on the n-th open of the file (1-based; 0: every open)
    bool frozen_times = false;     // stat reports the times first seen (FAT through FUSE)
    int write_error = 0;           // -errno for every write
    int fsync_error = 0;
    int unlink_error = 0;
    bool flip_bytes = false;       // corrupts what is read
    std::function<void()> on_read;  // runs before each read
    std::function<void()> on_write;
    std::function<void()> on_fsync;
  };

  // Thrown by the crash_at-th change to the file system (create, fsync, rename, unlink), before
  // it happens: everything after that point never runs, as if the process had been killed.
  struct Crash {};
  std::atomic<int> crash_at{0};
  std::atomic<int> changes{0};

  // Faults for reads of the source `name`, and for the destination copy of `name` (`dest`).
  std::map<std::string, Faults> source;
  std::map<std::string, Faults> dest;
  // Serve the n-th open (1-based) of a source from another file (a reader returning other data).
  std::map<std::string, std::pair<int, std::string>> swap_open;

  std::atomic<int> creates{0};
  // Runs while a destination folder is being flushed.
  std::function<void()> on_folder_sync;
  // How often the file `name` (not its copies) was opened for reading.
  int opens_of(const std::string& name) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& [path, count] : opens_)
      if (fs::path(path).filename() == name) n += count;
    return n;
  }
  std::vector<std::string> created_names() {
    std::lock_guard lock(mutex_);
    return created_;
  }
  // "create {name}" and "fsync {name}" for destination copies, in call order.
  std::vector<std::string> flush_log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  static std::string base_of(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    // ".{name}.{16 hex}.melvora-part" stands for name
    const std::string suffix = ".melvora-part";
    if (name.size() > suffix.size() + 18 && name.starts_with(".") && name.ends_with(suffix))
      return name.substr(1, name.size() - suffix.size() - 18);
    return name;
  }

  int open_read(const std::string& path) override {
    std::string real = path;
    int open_number = 0;
    {
      std::lock_guard lock(mutex_);
      const std::string name = base_of(path);
      const bool temp = name != fs::path(path).filename().string();
      int n = ++opens_[path];
      auto sw = swap_open.find(name);
      if (!temp && sw != swap_open.end() && sw->second.first == n) real = sw->second.second;
      open_number = n;
    }
    int fd = FileIo::open_read(real);
    if (fd >= 0) remember(fd, path, false);
    std::lock_guard lock(mutex_);
    if (fd >= 0) open_of_[fd] = open_number;
    return fd;
  }
  int open_directory(const std::string& path) override {
    int fd = FileIo::open_directory(path);
    std::lock_guard lock(mutex_);
    if (fd >= 0) folders_.insert(fd);
    return fd;
  }
  int stat(const std::string& path, FileStat& out) override {
    const int r = FileIo::stat(path, out);
    if (r == 0) freeze(fs::path(path).filename().string(), out);
    return r;
  }
  int fstat(int fd, FileStat& out) override {
    const int r = FileIo::fstat(fd, out);
    std::string name;
    {
      std::lock_guard lock(mutex_);
      auto it = fds_.find(fd);
      if (it == fds_.end() || it->second.second) return r;
      name = it->second.first;
    }
    if (r == 0) freeze(name, out);
    return r;
  }
  int create_exclusive(const std::string& path, mode_t mode) override {
    if (int dead = change()) return dead;
    int fd = FileIo::create_exclusive(path, mode);
    if (fd >= 0) {
      remember(fd, path, true);
      creates++;
      std::lock_guard lock(mutex_);
      created_.push_back(fs::path(path).filename().string());
      log_.push_back("create " + base_of(path));
    }
    return fd;
  }
  ssize_t read(int fd, void* buf, size_t n) override {
    Faults* f = faults_for(fd);
    if (f && f->on_read) f->on_read();
    if (f && f->read_error) {
      std::lock_guard lock(mutex_);
      const bool this_open = f->read_error_open == 0 || open_of_[fd] == f->read_error_open;
      if (reads_[fd]++ == f->read_error_at && this_open) return f->read_error;
    }
    ssize_t r = FileIo::read(fd, buf, n);
    if (f && f->flip_bytes && r > 0) static_cast<unsigned char*>(buf)[0] ^= 0xFF;
    return r;
  }
  ssize_t write(int fd, const void* buf, size_t n) override {
    Faults* f = faults_for(fd);
    if (f && f->on_write) f->on_write();
    if (f && f->write_error) return f->write_error;
    return FileIo::write(fd, buf, n);
  }
  int fsync(int fd) override {
    if (int r = before_flush(fd)) return r;
    return FileIo::fsync(fd);
  }
  // Each file of a joint flush meets its faults as if it were flushed on its own.
  void sync_together(const std::vector<int>& fds, std::vector<int>& results) override {
    results.assign(fds.size(), 0);
    std::vector<int> pass, pass_results;
    std::vector<size_t> at;
    for (size_t k = 0; k < fds.size(); ++k) {
      if (int r = before_flush(fds[k])) {
        results[k] = r;
      } else {
        pass.push_back(fds[k]);
        at.push_back(k);
      }
    }
    FileIo::sync_together(pass, pass_results);
    for (size_t k = 0; k < at.size(); ++k) results[at[k]] = pass_results[k];
  }
  // The faults of a flush of `fd`: a crash point, the log, the hook and an injected error.
  int before_flush(int fd) {
    if (int dead = change()) return dead;
    bool folder = false;
    {
      std::lock_guard lock(mutex_);
      folder = folders_.contains(fd);
    }
    if (folder && on_folder_sync) on_folder_sync();
    {
      std::lock_guard lock(mutex_);
      auto it = fds_.find(fd);
      if (it != fds_.end() && it->second.second) log_.push_back("fsync " + it->second.first);
    }
    Faults* f = faults_for(fd);
    if (f && f->on_fsync) f->on_fsync();
    if (f && f->fsync_error) return f->fsync_error;
    return 0;
  }
  int close(int fd) override {
    {
      std::lock_guard lock(mutex_);
      fds_.erase(fd);
      reads_.erase(fd);
      open_of_.erase(fd);
      folders_.erase(fd);
    }
    return FileIo::close(fd);
  }
  int rename_noreplace(const std::string& from, const std::string& to) override {
    if (int dead = change()) return dead;
    return FileIo::rename_noreplace(from, to);
  }
  int unlink(const std::string& path) override {
    if (int dead = change()) return dead;
    auto it = source.find(fs::path(path).filename().string());
    if (it != source.end() && it->second.unlink_error) return it->second.unlink_error;
    return FileIo::unlink(path);
  }

 private:
  // After the crash nothing changes any more (clean-ups of the unwinding engine included).
  int change() {
    const int n = ++changes;
    if (crash_at.load() == 0 || n < crash_at.load()) return 0;
    if (n == crash_at.load()) throw Crash{};
    return -EIO;
  }
  void remember(int fd, const std::string& path, bool is_dest) {
    std::lock_guard lock(mutex_);
    const std::string name = base_of(path);
    const bool temp = name != fs::path(path).filename().string();
    fds_[fd] = {name, is_dest || temp};
    reads_[fd] = 0;
  }
  Faults* faults_for(int fd) {
    std::lock_guard lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end()) return nullptr;
    auto& table = it->second.second ? dest : source;
    auto f = table.find(it->second.first);
    return f == table.end() ? nullptr : &f->second;
  }

  // Keeps the times a source was first seen with, as a file system without them would.
  void freeze(const std::string& name, FileStat& out) {
    std::lock_guard lock(mutex_);
    auto f = source.find(name);
    if (f == source.end() || !f->second.frozen_times) return;
    auto it = first_times_.try_emplace(name, out.mtime_ns, out.ctime_ns).first;
    out.mtime_ns = it->second.first;
    out.ctime_ns = it->second.second;
  }

  std::mutex mutex_;
  std::map<int, std::pair<std::string, bool>> fds_;  // fd -> (name, is destination)
  std::map<int, int> open_of_;                        // fd -> which open of its path
  std::set<int> folders_;
  std::map<std::string, std::pair<int64_t, int64_t>> first_times_;
  std::map<int, int> reads_;
  std::map<std::string, int> opens_;
  std::vector<std::string> created_;
  std::vector<std::string> log_;
};

// /dev/shm when it really is another file system than the temporary folder (so a rename between
// them fails and a move must copy); otherwise why not, for the skip message.
struct OtherFileSystem {
  std::optional<fs::path> path;
  std::string why_not;
};
inline OtherFileSystem other_file_system() {
  struct stat shm{}, tmp{};
  const fs::path candidate = "/dev/shm";
  if (::stat(candidate.c_str(), &shm) != 0 || !S_ISDIR(shm.st_mode))
    return {std::nullopt, "no /dev/shm folder"};
  if (::stat(fs::temp_directory_path().c_str(), &tmp) != 0) return {std::nullopt, "no temporary folder"};
  if (shm.st_dev == tmp.st_dev)
    return {std::nullopt, "/dev/shm and " + fs::temp_directory_path().string() + " are one file system"};
  return {candidate, ""};
}

// A card folder, a base folder and an engine over a FaultIo.
constexpr size_t MiB = 1024 * 1024;

class Ingest {
 public:
  explicit Ingest(const fs::path& card_parent = fs::temp_directory_path()) : card_dir(card_parent) {}
  TempDir dir;
  TempDir card_dir;
  FaultIo io;
  ManualClock clock;
  CopyEngine engine{io, clock};
  RecordingSink sink;
  std::vector<MediaFile> files;

  std::string base() const { return dir.path("base"); }
  std::string folder(const char* customer = "Acme") const {
    return base() + "/" + customer + "/250101 Shoot - K1";
  }
  std::string card(const std::string& name) const { return card_dir.path(name); }

  MediaFile& add(const std::string& name, const std::string& content, const char* kind = "video") {
    write_file(card(name), content);
    files.push_back(media(card(name)));
    files.back().kind = kind;
    return files.back();
  }
  CopyAssignment assignment(uint64_t start, uint64_t end, const char* customer = "Acme") const {
    return CopyAssignment{customer, "Shoot", "250101", "K1", base(), start, end};
  }
  Result<std::vector<CopyResult>> run(bool keep, bool verify, std::vector<CopyAssignment> a = {}) {
    if (a.empty()) a = {assignment(0, files.size() - 1)};
    return engine.copy_assignments(sink, files, a, keep, verify);
  }
  std::vector<Json> events() const { return sink.payloads("copy-progress"); }
};

inline ino_t inode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

inline std::vector<std::string> hidden(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& e : entries(folder))
    if (e.starts_with(".")) out.push_back(e);
  return out;
}

}  // namespace melvora::file_ops::testing
