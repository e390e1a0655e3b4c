#pragma once
// The user volumes of the mount table, as the ingest screens list them.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "volume_watcher/mount_table.h"

namespace melvora::volume_watcher {

struct Volume {
  std::string name;   // last component of the mount point, "" when it has none
  std::string label;  // same text as name
  std::string path;   // the mount point, unescaped
  bool is_removable = false;
  bool operator==(const Volume&) const = default;
};

// Payload of "volume-mounted" and "volume-unmounted".
struct VolumePayload {
  std::string name;
  std::string path;
  bool operator==(const VolumePayload&) const = default;
};

inline void to_json(Json& j, const Volume& v) {
  j = Json{{"name", v.name}, {"label", v.label}, {"path", v.path}, {"is_removable", v.is_removable}};
}

inline void to_json(Json& j, const VolumePayload& p) {
  j = Json{{"name", p.name}, {"path", p.path}};
}

// Volume candidates of the table at `mount_table`, in table order (duplicates kept), each with
// the removable flag read below `sys_block_root`. Never fails: an unreadable table lists nothing.
std::vector<Volume> list_volumes_at(const std::filesystem::path& mount_table,
                                    const std::filesystem::path& sys_block_root);

// Command `list_volumes` (blocking pool): the volumes of "/proc/mounts" with flags from "/sys/block".
std::vector<Volume> list_volumes();

}  // namespace melvora::volume_watcher
