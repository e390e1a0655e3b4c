#pragma once
// The kernel's mount table and the small rules that the volume list, the watcher and eject share.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvora::volume_watcher {

inline constexpr const char* kMountTablePath = "/proc/mounts";
inline constexpr const char* kSysBlockRoot = "/sys/block";

// Where the volume commands and the watcher read the mount table and the removable flags: the
// kernel's files, unless start-up chose others (test hooks of a development build).
struct VolumeSources {
  std::filesystem::path mount_table = kMountTablePath;
  std::filesystem::path sys_block_root = kSysBlockRoot;
};
void set_volume_sources(VolumeSources sources);
VolumeSources volume_sources();

// One usable line of the mount table, every field unescaped and valid UTF-8.
struct MountEntry {
  std::string device;
  std::string mount_point;
  std::string fs_type;
  bool operator==(const MountEntry&) const = default;
};

// Undoes the kernel's octal escapes (\040 space, \011 tab, \012 line feed, \134 backslash):
// a backslash and three octal digits, the first 0-3, become one byte; anything else is kept.
std::string unescape_mount_field(std::string_view field);

// Every usable line of a mount table text, in order and unfiltered. Lines with fewer than three
// fields, or one of the three that is not UTF-8 after unescaping, are skipped; the rest is used.
std::vector<MountEntry> parse_mount_table(std::string_view text);

// Reads and parses the table at `path`; an unreadable file is an empty table.
std::vector<MountEntry> read_mount_table(const std::filesystem::path& path = kMountTablePath);

// True when a mount point lies below "/media/" or "/run/media/" (plain byte prefix).
bool has_volume_prefix(std::string_view mount_point);

// The pseudo and system file systems that are never user volumes.
bool is_excluded_fs_type(std::string_view fs_type);

// A user volume: a "/dev/" device, a real file system, mounted below a volume prefix.
bool is_volume_candidate(const MountEntry& entry);

// Last component of a path as a path library takes it: trailing separators and "." components
// are ignored; none for "/", "" or a path ending in "..".
std::optional<std::string> last_path_component(std::string_view path);

// `name` of a volume: the mount point's last component (empty when it has none), with bytes
// that are not UTF-8 replaced by U+FFFD.
std::string volume_name(std::string_view mount_point);

// Kernel name of the whole disk that holds `device`: sdb1 -> sdb, mmcblk0p1 -> mmcblk0,
// nvme0n1p3 -> nvme0n1, sdc -> sdc, digits only -> "". None without a UTF-8 last component.
std::optional<std::string> parent_disk_name(std::string_view device);

// A disk name that can stand for a real block device: not empty and not "." or "..", so that
// neither "/sys/block/{}" nor "/dev/{}" can point anywhere else.
bool is_usable_disk_name(std::string_view disk);

// The kernel's removable flag of `device`'s parent disk from "{sys_block_root}/{disk}/removable";
// false when there is no usable disk name or the file can't be read.
bool is_removable_device(std::string_view device,
                         const std::filesystem::path& sys_block_root = kSysBlockRoot);

}  // namespace melvora::volume_watcher
