/*
 * Builds the volume list by filtering the mount table down to user volumes and looking up each
 * one's removable flag; list_volumes does so with the configured sources.
 */
#include "volume_watcher/volumes.h"

namespace melvora::volume_watcher {

std::vector<Volume> list_volumes_at(const std::filesystem::path& mount_table,
                                    const std::filesystem::path& sys_block_root) {
  std::vector<Volume> volumes;
  for (const MountEntry& entry : read_mount_table(mount_table)) {
    if (!is_volume_candidate(entry)) continue;
    std::string name = volume_name(entry.mount_point);
    volumes.push_back(Volume{name, name, entry.mount_point,
                             is_removable_device(entry.device, sys_block_root)});
  }
  return volumes;
}

std::vector<Volume> list_volumes() {
  // Copied once, so both paths come from the same setting.
  const VolumeSources sources = volume_sources();
  return list_volumes_at(sources.mount_table, sources.sys_block_root);
}

}  // namespace melvora::volume_watcher
