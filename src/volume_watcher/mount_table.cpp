/*
 * Turns a mount table's text into entries, picks those that look like user-mounted volumes, and
 * finds out whether a device's disk is removable. read_mount_table() feeds parse_mount_table(),
 * is_volume_candidate() filters by device, type and mount point, and is_removable_device() goes
 * from the device to its parent disk and that disk's `removable` file. The chosen VolumeSources is
 * the only shared state and sits behind a mutex.
 */
#include "volume_watcher/mount_table.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "core/utf8.h"

namespace melvora::volume_watcher {
namespace {

// Compared as whole names. The count must follow the list: too large a number would leave empty
// names at the end, which match an empty type.
constexpr std::array<std::string_view, 27> kExcludedTypes = {
    "tmpfs",      "devtmpfs",  "sysfs",        "proc",        "cgroup",     "cgroup2",
    "debugfs",    "pstore",    "securityfs",   "configfs",    "ramfs",      "hugetlbfs",
    "none",       "fuse.gvfsd-fuse",           "squashfs",    "fuse.snapfuse",
    "overlay",    "autofs",    "devpts",       "mqueue",      "fusectl",    "binfmt_misc",
    "tracefs",    "efivarfs",  "bpf",          "nsfs",        "fuse.portal"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whole-file read with plain syscalls: files under /proc report a size of 0, so read to EOF.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < field.size(); ++i) {
    // The kernel writes a space as \040: 0<<6 | 4<<3 | 0 is 32. A first digit of at most 3 keeps
    // the value within one byte; anything else is copied as it stands. The result is not scanned
    // again, so \134040 gives the text \040 and not a space.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        octal(field[i + 2]) && octal(field[i + 3])) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<MountEntry> parse_mount_table(std::string_view text) {
  // Text that is not UTF-8 is judged line by line: one odd mount must not hide every card.
  std::vector<MountEntry> entries;
  size_t line_start = 0;
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;

    std::array<std::string, 3> fields;
    size_t count = 0;
    size_t pos = 0;
    while (pos <= line.size() && count < fields.size()) {
      size_t end = line.find(' ', pos);
      if (end == std::string_view::npos) end = line.size();
      // Split before unescaping, so a space inside a name, still written as \040, does not end the
      // field. Runs of spaces give no empty fields.
      if (end > pos) fields[count++] = unescape_mount_field(line.substr(pos, end - pos));
      pos = end + 1;
    }
    if (count < fields.size()) continue;
    if (!std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return is_valid_utf8(f); }))
      continue;
    entries.push_back(MountEntry{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
  }
  return entries;
}

std::vector<MountEntry> read_mount_table(const std::filesystem::path& path) {
  const auto text = read_file(path);
  // An unreadable table looks the same to callers as an empty one.
  if (!text) return {};
  return parse_mount_table(*text);
}

bool has_volume_prefix(std::string_view mount_point) {
  // The closing slash keeps out /media itself and names such as /media2.
  return mount_point.starts_with("/media/") || mount_point.starts_with("/run/media/");
}

bool is_excluded_fs_type(std::string_view fs_type) {
  return std::find(kExcludedTypes.begin(), kExcludedTypes.end(), fs_type) != kExcludedTypes.end();
}

bool is_volume_candidate(const MountEntry& entry) {
  return entry.device.starts_with("/dev/") && !is_excluded_fs_type(entry.fs_type) &&
         has_volume_prefix(entry.mount_point);
}

std::optional<std::string> last_path_component(std::string_view path) {
  std::optional<std::string_view> last;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(pos, end - pos);
    // Skipping empty and "." pieces makes "/media/u/USB/." give "USB"; a final ".." names no
    // folder of its own and gives nothing.
    if (!piece.empty() && piece != ".") last = piece;
    pos = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

std::string volume_name(std::string_view mount_point) {
  return utf8_lossy(last_path_component(mount_point).value_or(""));
}

std::optional<std::string> parent_disk_name(std::string_view device) {
  auto component = last_path_component(device);
  if (!component || !is_valid_utf8(*component)) return std::nullopt;
  std::string name = std::move(*component);
  // These disk names can end in digits themselves, so only a p followed by digits is cut:
  // nvme0n1p2 gives nvme0n1, and mmcblk0 stays whole. Other names lose their trailing digits, so
  // sdb1 gives sdb.
  if (name.starts_with("nvme") || name.starts_with("mmcblk")) {
    const size_t p = name.rfind('p');
    if (p != std::string::npos && p + 1 < name.size() &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(p) + 1, name.end(), is_digit)) {
      name.resize(p);
    }
    return name;
  }
  while (!name.empty() && is_digit(name.back())) name.pop_back();
  return name;
}

bool is_usable_disk_name(std::string_view disk) {
  // Needed because cutting digits can produce such names: "..1" becomes "..", which would lead out
  // of the folder it is joined to.
  return !disk.empty() && disk != "." && disk != "..";
}

bool is_removable_device(std::string_view device, const std::filesystem::path& sys_block_root) {
  const auto disk = parent_disk_name(device);
  if (!disk || !is_usable_disk_name(*disk)) return false;
  const auto content = read_file(sys_block_root / *disk / "removable");
  // sysfs ends the value with a newline, hence the trim; a missing file counts as not removable.
  return content && trim(*content) == "1";
}

namespace {
std::mutex sources_mutex;
VolumeSources sources;  // guarded by sources_mutex
}  // namespace

void set_volume_sources(VolumeSources chosen) {
  std::lock_guard lock(sources_mutex);
  sources = std::move(chosen);
}

VolumeSources volume_sources() {
  std::lock_guard lock(sources_mutex);
  // Returns a copy, so the caller can use it without the lock while set_volume_sources() replaces
  // the original.
  return sources;
}

}  // namespace melvora::volume_watcher
