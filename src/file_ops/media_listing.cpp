#include "file_ops/media_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/utf8.h"

namespace melvora::file_ops {
namespace {

// Deep trees would otherwise hold one descriptor per level; past this many the oldest ones are
// closed and their folders reopened by full path when the walk returns to them.
constexpr size_t kMaxOpenFolders = 128;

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
// Card names are almost always valid, and copying them whole is much cheaper than re-encoding.
std::string to_text(std::string_view bytes) {
  return is_valid_utf8(bytes) ? std::string(bytes) : utf8_lossy(bytes);
}

bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.' && is_valid_utf8(name);
}

struct Folder {
  int fd;           // -1 once closed to stay under kMaxOpenFolders
  size_t path_len;  // length of this folder's path, separator included, in the walk's buffer
  std::vector<std::string> subfolders;
  size_t next = 0;
};

// Reads one folder: media files go to `visit` at once (while the folder is open), sub-folders are
// collected for later. A read error ends this folder only.
template <class Visit>
void read_folder(int fd, const std::string& path, std::vector<std::string>& subfolders,
                 Visit& visit) {
  alignas(dirent64) static thread_local char buf[64 * 1024];
  for (;;) {
    const ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n <= 0) return;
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
      } else if (type == DT_REG && is_media_file(name_view)) {
        visit(fd, name, path);
      }
    }
  }
}

// Depth-first walk below `root` (followed if it is a link). Calls visit(folder_fd, name,
// folder_path) for each regular media file; folder_path ends with a separator.
template <class Visit>
void walk_media(const std::string& root, Visit&& visit) {
  if (root.empty()) return;
  const int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return;

  std::string path = root;
  if (path.back() != '/') path.push_back('/');
  std::vector<Folder> stack;
  size_t open_count = 0;
  // Closes what is still open if the visitor throws (out of memory on a huge card).
  struct CloseOnExit {
    std::vector<Folder>& stack;
    ~CloseOnExit() {
      for (const Folder& f : stack)
        if (f.fd >= 0) close(f.fd);
    }
  } close_on_exit{stack};

  auto enter = [&](int fd) {
    if (open_count == kMaxOpenFolders) {
      for (Folder& f : stack) {
        if (f.fd >= 0) {
          close(f.fd);
          f.fd = -1;
          --open_count;
          break;
        }
      }
    }
    ++open_count;
    stack.push_back(Folder{fd, path.size(), {}, 0});
    read_folder(fd, path, stack.back().subfolders, visit);
    if (stack.back().subfolders.empty()) {
      close(fd);
      --open_count;
      stack.pop_back();
    }
  };

  enter(root_fd);
  while (!stack.empty()) {
    Folder& top = stack.back();
    if (top.next == top.subfolders.size()) {
      if (top.fd >= 0) {
        close(top.fd);
        --open_count;
      }
      stack.pop_back();
      continue;
    }
    const std::string& name = top.subfolders[top.next++];
    path.resize(top.path_len);
    path += name;
    path += '/';
    // O_NOFOLLOW: a folder swapped for a link after listing is still not entered.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = top.fd >= 0 ? openat(top.fd, name.c_str(), kFlags) : open(path.c_str(), kFlags);
    if (fd < 0) continue;
    enter(fd);
  }
}

uint64_t seconds_since_epoch(const struct stat& st) {
  return st.st_mtim.tv_sec >= 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
}

}  // namespace

std::vector<MediaFile> list_media_files(const std::string& root_path) {
  std::vector<MediaFile> files;
  std::string full;
  walk_media(root_path, [&](int dir_fd, const char* name, const std::string& dir_path) {
    MediaFile file;
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      file.size = static_cast<uint64_t>(st.st_size);
      file.modified_at = seconds_since_epoch(st);
    }
    file.name = to_text(name);
    full.assign(dir_path);
    full.append(name);
    file.path = to_text(full);
    file.kind = std::string(media_kind(file.name));
    files.push_back(std::move(file));
  });
  std::stable_sort(files.begin(), files.end(), [](const MediaFile& a, const MediaFile& b) {
    if (a.modified_at != b.modified_at) return a.modified_at < b.modified_at;
    return a.name < b.name;  // char_traits<char> compares as unsigned bytes
  });
  return files;
}

MediaCount media_count(const std::string& folder) {
  MediaCount result;
  walk_media(folder, [&](int dir_fd, const char* name, const std::string&) {
    ++result.count;
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      result.total_size += static_cast<uint64_t>(st.st_size);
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
