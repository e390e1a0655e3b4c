#include "file_ops/media_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/utf8.h"

namespace melvora::file_ops {
namespace {

// Deep trees would otherwise hold one descriptor per level; past this many the oldest ones are
// closed and their folders reopened by full path when the walk returns to them.
constexpr size_t kMaxOpenFolders = 128;
// Folders kept open until their files' metadata has been read; together with the walk's own
// this stays well below the usual limit of 1024 descriptors, even for two walks at once.
constexpr size_t kMaxPendingFolders = 128;
// Reading metadata is one system call per file, nearly all of it in the kernel; below this many
// files a helper thread costs more than it saves.
constexpr size_t kParallelFrom = 1024;
// Files per task handed to the helpers.
constexpr size_t kMetadataChunk = 256;
// Room left before a written list for the answer's envelope, so wrapping it moves no memory.
constexpr size_t kAnswerHeadroom = 64;

struct Layout {
  std::array<std::string_view, 3> folders;  // unused trailing entries are empty
  std::string_view label;
};

constexpr std::array<Layout, 7> kLayouts = {{
    {{"M4ROOT", "CLIP"}, "Sony Video (M4ROOT)"},
    {{"PRIVATE", "M4ROOT", "CLIP"}, "Sony Video (PRIVATE/M4ROOT)"},
    {{"M4ROOT", "SUB"}, "Sony Video Sub (M4ROOT/SUB)"},
    {{"BPAV", "CLPR"}, "Sony XDCAM (BPAV)"},
    {{"PRIVATE", "BPAV", "CLPR"}, "Sony XDCAM (PRIVATE/BPAV)"},
    {{"CONTENTS", "CLIPS"}, "Canon Cinema"},
    {{"Blackmagic"}, "Blackmagic"},
}};

void join_onto(std::string& path, std::string_view component) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(component);
}

// Hidden only when the name is readable text starting with "."; the walk's start is never asked.
bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.' && is_valid_utf8(name);
}

// Media files found by the walk. Their metadata is read in batches, each while its folders are
// still open, possibly by several threads.
struct Batch {
  struct Folder {
    int fd;            // owned until the batch's metadata has been read
    std::string text;  // the folder's path as text, ending with "/"
  };
  struct Found {
    uint32_t folder;
    uint32_t name_at;    // in `names`, NUL-terminated
    uint32_t name_size;
    uint32_t repaired;   // index in `repaired`, or kValid when the name is valid text as it is
    std::string_view kind;
    uint64_t size = 0;
    uint64_t modified_at = 0;
  };
  static constexpr uint32_t kValid = UINT32_MAX;

  std::vector<Folder> folders;
  std::string names;
  std::vector<std::string> repaired;
  std::vector<Found> found;
  size_t first_open = 0;  // folders before this one are closed
  size_t first_unread = 0;  // files before this one have their metadata

  std::string_view raw_name(const Found& f) const { return {names.data() + f.name_at, f.name_size}; }
  // The name converted to text (invalid sequences replaced). The folder path ends with "/", which
  // no invalid sequence spans, so folder text + name text is the text of the whole path.
  std::string_view name(const Found& f) const {
    return f.repaired == kValid ? raw_name(f) : std::string_view(repaired[f.repaired]);
  }

  size_t open_folders() const { return folders.size() - first_open; }
  void close_folders() {
    for (; first_open < folders.size(); ++first_open) {
      Folder& f = folders[first_open];
      if (f.fd >= 0) close(f.fd);
      f.fd = -1;
    }
  }
  void clear() {
    close_folders();
    folders.clear();
    names.clear();
    repaired.clear();
    found.clear();
    first_open = first_unread = 0;
  }
  ~Batch() { close_folders(); }
};

uint64_t seconds_since_epoch(const struct stat& st) {
  return st.st_mtim.tv_sec >= 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
}

// Metadata without following links, relative to the open folder: no path walk per file. A file
// whose metadata can't be read keeps size and time 0.
void read_metadata(int folder_fd, const char* name, Batch::Found& f) {
  struct stat st;
  if (fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    f.size = static_cast<uint64_t>(st.st_size);
    f.modified_at = seconds_since_epoch(st);
  }
}

// The batch's files whose metadata has not been read yet, on this thread.
void read_metadata(Batch& batch) {
  const size_t n = batch.found.size();
  for (size_t i = std::exchange(batch.first_unread, n); i < n; ++i) {
    Batch::Found& f = batch.found[i];
    const int fd = batch.folders[f.folder].fd;
    if (fd >= 0) read_metadata(fd, batch.names.data() + f.name_at, f);  // else read already
  }
}

// Reads metadata on helper threads while the walk goes on: the files of each folder are handed over
// as soon as the folder has been read, so reading folders and reading metadata overlap. A task
// carries copies of what it needs (the batch grows meanwhile); finish() copies the results back.
class MetadataReaders {
 public:
  explicit MetadataReaders(Batch& batch) : batch_(batch) {}
  ~MetadataReaders() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }
  MetadataReaders(const MetadataReaders&) = delete;
  MetadataReaders& operator=(const MetadataReaders&) = delete;

  bool active() const { return !helpers_.empty(); }

  // Starts the helpers; false when there is no other core, or no thread to spare.
  bool start() {
    const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 4);
    try {
      for (size_t i = 1; i < threads; ++i) helpers_.emplace_back([this] { help(); });
    } catch (const std::system_error&) {
      // Fewer helpers, or none: the walk's own thread reads the rest.
    }
    return active();
  }

  // Queues the batch's unread files. Their folders stay open until finish() has returned.
  void hand_over() {
    const size_t n = batch_.found.size();
    size_t begin = std::exchange(batch_.first_unread, n);
    if (begin == n) return;
    std::vector<std::unique_ptr<Task>> added;
    for (; begin < n; begin += kMetadataChunk) {
      auto task = std::make_unique<Task>();
      task->begin = begin;
      for (size_t i = begin; i < std::min(n, begin + kMetadataChunk); ++i) {
        const Batch::Found& f = batch_.found[i];
        task->files.push_back({batch_.folders[f.folder].fd, task->names.size(), f.size, f.modified_at});
        task->names.append(batch_.raw_name(f)).push_back('\0');
      }
      added.push_back(std::move(task));
    }
    {
      std::lock_guard lock(mutex_);
      for (auto& t : added) tasks_.push_back(std::move(t));
    }
    wake_.notify_all();
  }

  // Reads what is still queued on this thread too, waits for the helpers, and copies every result
  // into the batch.
  void finish() {
    while (Task* task = take()) {
      run(*task);
      done();
    }
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
    for (const auto& task : tasks_) {
      for (size_t k = 0; k < task->files.size(); ++k) {
        Batch::Found& f = batch_.found[task->begin + k];
        f.size = task->files[k].size;
        f.modified_at = task->files[k].modified_at;
      }
    }
    tasks_.clear();
    next_ = 0;
  }

 private:
  struct Task {
    struct File {
      int fd;  // -1 when the file's metadata was read already
      size_t name_at;
      uint64_t size;
      uint64_t modified_at;
    };
    size_t begin = 0;  // the first file's index in the batch
    std::vector<File> files;
    std::string names;
  };

  static void run(Task& task) {
    for (Task::File& file : task.files) {
      if (file.fd < 0) continue;
      Batch::Found f{};
      read_metadata(file.fd, task.names.c_str() + file.name_at, f);
      file.size = f.size;
      file.modified_at = f.modified_at;
    }
  }

  // The next queued task, counted as running; null when none is queued.
  Task* take() {
    std::lock_guard lock(mutex_);
    if (next_ == tasks_.size()) return nullptr;
    ++running_;
    return tasks_[next_++].get();
  }

  void done() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
  }

  void help() {
    for (;;) {
      Task* task = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || next_ < tasks_.size(); });
        if (next_ == tasks_.size()) return;  // stopping, nothing left
        ++running_;
        task = tasks_[next_++].get();
      }
      run(*task);
      done();
    }
  }

  Batch& batch_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a task was queued, or the readers stop
  std::condition_variable idle_;  // a running task ended
  std::vector<std::unique_ptr<Task>> tasks_;  // each stays until finish() has copied its results
  size_t next_ = 0;                           // the first task not taken yet
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

struct WalkFolder {
  int fd;           // -1 once closed to stay under kMaxOpenFolders
  size_t path_len;  // length of this folder's path, separator included, in the walk's buffer
  std::vector<std::string> subfolders;
  size_t next = 0;
};

// Depth-first walk below `root` (followed if it is a link). Regular media files are gathered into
// `batch`; on_batch(batch) runs each time the metadata of the files gathered so far has been read
// and their folders closed. It may clear the batch, or keep it to have every file at the end.
class MediaWalk {
 public:
  template <class OnBatch>
  static void run(const std::string& root, Batch& batch, OnBatch&& on_batch) {
    if (root.empty()) return;
    const int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return;
    MediaWalk walk(root, batch);
    MetadataReaders readers(batch);
    // Once there is enough to read, each folder's files go to the helpers as soon as it is read.
    auto hand_over = [&] {
      if (readers.active() ||
          (batch.found.size() - batch.first_unread >= kParallelFrom && readers.start()))
        readers.hand_over();
    };
    auto flush = [&] {
      if (readers.active()) readers.finish();
      read_metadata(batch);
      batch.close_folders();
      on_batch(batch);
    };
    walk.enter(root_fd);
    hand_over();
    while (!walk.stack_.empty()) {
      if (batch.open_folders() >= kMaxPendingFolders) flush();
      walk.step();
      hand_over();
    }
    flush();
  }

  ~MediaWalk() {
    for (const WalkFolder& f : stack_)
      if (f.fd >= 0) close(f.fd);
  }

 private:
  MediaWalk(const std::string& root, Batch& batch) : path_(root), batch_(batch) {
    if (path_.back() != '/') path_.push_back('/');
  }

  // Reads one folder: media files join the batch, sub-folders are kept for later. A read error
  // ends this folder only. True when the folder's descriptor now belongs to the batch.
  bool read_folder(int fd, std::vector<std::string>& subfolders) {
    alignas(dirent64) static thread_local char buf[64 * 1024];
    const size_t found_before = batch_.found.size();
    const auto folder = static_cast<uint32_t>(batch_.folders.size());
    for (;;) {
      const ssize_t n = getdents64(fd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buf + off);
        off += entry->d_reclen;
        const char* name = entry->d_name;
        const std::string_view name_view(name);
        if (name_view == "." || name_view == ".." || is_hidden(name_view)) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
          subfolders.emplace_back(name_view);
        } else if (type == DT_REG) {
          if (const auto kind = media_file_kind(name_view)) add_file(folder, name_view, *kind);
        }
      }
    }
    if (batch_.found.size() == found_before) return false;
    const std::string_view path(path_);
    batch_.folders.push_back({-1, is_valid_utf8(path) ? std::string(path) : utf8_lossy(path)});
    // A folder still to be descended keeps its own descriptor for the walk.
    if (subfolders.empty()) {
      batch_.folders.back().fd = fd;
      return true;
    }
    // Close-on-exec like every descriptor of ours: a restart or a started program must not keep
    // the card busy.
    batch_.folders.back().fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (batch_.folders.back().fd < 0) {
      // Out of descriptors: read this folder's metadata now, while it is open.
      for (size_t i = found_before; i < batch_.found.size(); ++i)
        read_metadata(fd, batch_.names.data() + batch_.found[i].name_at, batch_.found[i]);
    }
    return false;
  }

  void add_file(uint32_t folder, std::string_view name, std::string_view kind) {
    Batch::Found f{folder, static_cast<uint32_t>(batch_.names.size()), static_cast<uint32_t>(name.size()),
                   Batch::kValid, kind};
    batch_.names.append(name).push_back('\0');
    if (!is_valid_utf8(name)) {
      f.repaired = static_cast<uint32_t>(batch_.repaired.size());
      batch_.repaired.push_back(utf8_lossy(name));
    }
    batch_.found.push_back(f);
  }

  void enter(int fd) {
    if (open_count_ == kMaxOpenFolders) {
      for (WalkFolder& f : stack_) {
        if (f.fd >= 0) {
          close(f.fd);
          f.fd = -1;
          --open_count_;
          break;
        }
      }
    }
    std::vector<std::string> subfolders;
    const bool handed_over = read_folder(fd, subfolders);
    if (subfolders.empty()) {
      if (!handed_over) close(fd);
      return;
    }
    ++open_count_;
    stack_.push_back(WalkFolder{fd, path_.size(), std::move(subfolders), 0});
  }

  void step() {
    WalkFolder& top = stack_.back();
    if (top.next == top.subfolders.size()) {
      if (top.fd >= 0) {
        close(top.fd);
        --open_count_;
      }
      stack_.pop_back();
      return;
    }
    const std::string& name = top.subfolders[top.next++];
    path_.resize(top.path_len);
    path_ += name;
    path_ += '/';
    // O_NOFOLLOW: a folder swapped for a link after listing is still not entered.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = top.fd >= 0 ? openat(top.fd, name.c_str(), kFlags) : open(path_.c_str(), kFlags);
    if (fd >= 0) enter(fd);
  }

  std::string path_;  // the folder being read, ending with "/"
  std::vector<WalkFolder> stack_;
  size_t open_count_ = 0;
  Batch& batch_;
};

// Every media file below root_path with its metadata, and the order of the listing.
struct Listing {
  Batch batch;
  std::vector<uint32_t> order;
};

Listing sorted_listing(const std::string& root_path) {
  Listing listing;
  const Batch& b = listing.batch;
  MediaWalk::run(root_path, listing.batch, [](Batch&) {});
  listing.order.resize(b.found.size());
  for (uint32_t i = 0; i < listing.order.size(); ++i) listing.order[i] = i;
  // Sorting positions moves no records; the position breaks ties, which keeps the walk's order for
  // files equal in time and name.
  std::sort(listing.order.begin(), listing.order.end(), [&b](uint32_t x, uint32_t y) {
    const Batch::Found& fx = b.found[x];
    const Batch::Found& fy = b.found[y];
    if (fx.modified_at != fy.modified_at) return fx.modified_at < fy.modified_at;
    if (const int c = b.name(fx).compare(b.name(fy)); c != 0) return c < 0;  // unsigned byte order
    return x < y;
  });
  return listing;
}

}  // namespace

std::vector<MediaFile> list_media_files(const std::string& root_path) {
  const Listing listing = sorted_listing(root_path);
  const Batch& b = listing.batch;
  std::vector<MediaFile> files;
  files.reserve(listing.order.size());
  for (const uint32_t i : listing.order) {
    const Batch::Found& f = b.found[i];
    const std::string_view name = b.name(f);
    const std::string& folder = b.folders[f.folder].text;
    std::string path;
    path.reserve(folder.size() + name.size());
    path.append(folder).append(name);
    files.push_back(MediaFile{std::string(name), std::move(path), f.size, f.modified_at, std::string(f.kind)});
  }
  return files;
}

// The compact form: each folder and kind written once, the files as one flat array of
// (folder index, name, size, modified_at, kind index) in listing order. About a quarter of the
// records' own JSON, and crossing to the page costs by the byte.
JsonText list_media_files_json(const std::string& root_path) {
  const Listing listing = sorted_listing(root_path);
  const Batch& b = listing.batch;
  std::vector<std::string_view> kinds;
  std::vector<uint8_t> kind_of(b.found.size());
  size_t size = kAnswerHeadroom + 64;
  for (size_t i = 0; i < b.found.size(); ++i) {
    const auto k = std::find(kinds.begin(), kinds.end(), b.found[i].kind);
    kind_of[i] = static_cast<uint8_t>(k - kinds.begin());
    if (k == kinds.end()) kinds.push_back(b.found[i].kind);
    size += 2 * b.found[i].name_size + 48;
  }
  for (const Batch::Folder& folder : b.folders) size += 2 * folder.text.size() + 4;
  JsonText json{.form = kMediaFilesForm, .expand = &expand_media_files};
  std::string& out = json.text;
  out.reserve(size);
  auto append_strings = [&out](const auto& items, auto text_of) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out.push_back(',');
      out.push_back('"');
      append_json_escaped(out, text_of(items[i]));
      out.push_back('"');
    }
  };
  out.append(R"({"folders":[)");
  append_strings(b.folders, [](const Batch::Folder& f) -> std::string_view { return f.text; });
  out.append(R"(],"kinds":[)");
  append_strings(kinds, [](std::string_view k) { return k; });
  out.append(R"(],"files":[)");
  bool first = true;
  for (const uint32_t i : listing.order) {
    const Batch::Found& f = b.found[i];
    if (!first) out.push_back(',');
    first = false;
    append_json_integer(out, f.folder);
    out.append(",\"");
    append_json_escaped(out, b.name(f));
    out.append("\",");
    append_json_integer(out, f.size);
    out.push_back(',');
    append_json_integer(out, f.modified_at);
    out.push_back(',');
    append_json_integer(out, kind_of[i]);
  }
  out.append("]}");
  return json;
}

Json expand_media_files(const Json& compact) {
  const Json& folders = compact.at("folders");
  const Json& kinds = compact.at("kinds");
  const Json& files = compact.at("files");
  if (files.size() % 5 != 0) throw std::invalid_argument("media file table: incomplete record");
  Json out = Json::array();
  for (size_t i = 0; i < files.size(); i += 5) {
    const std::string& name = files[i + 1].get_ref<const std::string&>();
    out.push_back(MediaFile{name, folders.at(files[i].get<size_t>()).get<std::string>() + name,
                            files[i + 2].get<uint64_t>(), files[i + 3].get<uint64_t>(),
                            kinds.at(files[i + 4].get<size_t>()).get<std::string>()});
  }
  return out;
}

// The page's twin of expand_media_files, run by the bridge on the answer before the page sees it.
const CompactForm kMediaFilesCompactForm{kMediaFilesForm, &expand_media_files, R"JS(({ folders, kinds, files }) => {
  const out = [];
  for (let i = 0; i < files.length; i += 5) {
    const name = files[i + 1];
    out.push({ name, path: folders[files[i]] + name, size: files[i + 2], modified_at: files[i + 3],
               kind: kinds[files[i + 4]] });
  }
  return out;
})JS"};

MediaCount media_count(const std::string& folder) {
  MediaCount result;
  Batch batch;
  MediaWalk::run(folder, batch, [&](Batch& b) {
    result.count += b.found.size();
    for (const Batch::Found& f : b.found) result.total_size += f.size;
    b.clear();  // counted: nothing of it is kept
  });
  return result;
}

std::vector<MediaRoot> detect_media_roots(const std::string& volume_path) {
  std::vector<MediaRoot> roots;
  // An empty path would make every layout folder relative to the process's working directory.
  if (volume_path.empty()) return roots;

  auto try_folder = [&](const std::string& folder, std::string_view label) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const MediaCount found = media_count(folder);
    if (found.count > 0)
      roots.push_back({utf8_lossy(folder), std::string(label), found.count, found.total_size});
  };

  for (const Layout& layout : kLayouts) {
    std::string folder = volume_path;
    for (std::string_view part : layout.folders)
      if (!part.empty()) join_onto(folder, part);
    try_folder(folder, layout.label);
  }
  std::string dcim = volume_path;
  join_onto(dcim, "DCIM");
  try_folder(dcim, "DCIM");

  if (roots.empty()) {
    const MediaCount found = media_count(volume_path);
    if (found.count > 0)
      roots.push_back({utf8_lossy(volume_path), "Genel", found.count, found.total_size});
  }
  return roots;
}

}  // namespace melvora::file_ops
