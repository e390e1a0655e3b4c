/*
 * Ejects a whole disk, given the mount point of one of its volumes. eject_volume_at looks the
 * mount point up in the table, derives the parent disk, collects the mounted devices of that disk
 * and runs udisksctl on them one by one, then asks for power-off. The unmounts that succeeded are
 * remembered so that a later refusal can mount them again. eject_volume supplies the configured
 * table and a real process runner.
 */
#include "volume_watcher/volume_eject.h"

#include <algorithm>
#include <vector>

#include "core/utf8.h"

namespace melvora::volume_watcher {
namespace {

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> udisksctl(const char* action, const std::string& device) {
  return {"udisksctl", action, "-b", device, "--no-user-interaction"};
}

std::string not_found(const std::string& volume_path) { return "cihaz bulunamadı: " + volume_path; }

}  // namespace

Status eject_volume_at(const std::string& volume_path, const std::filesystem::path& mount_table,
                       ProcessRunner& runner) {
  const std::vector<MountEntry> table = read_mount_table(mount_table);
  const auto target = std::find_if(table.begin(), table.end(), [&](const MountEntry& e) {
    return e.mount_point == volume_path;
  });
  if (target == table.end()) return fail(not_found(volume_path));
  const std::string matched_device = target->device;

  // Digits-only or dot names would make "/dev/{}" something other than one disk.
  const auto disk = parent_disk_name(matched_device);
  if (!disk || !is_usable_disk_name(*disk)) return fail(not_found(volume_path));

  // Same disk means the same parent disk, so ejecting sdb leaves sdba1 (and mmcblk1 leaves
  // mmcblk10p1) mounted.
  std::vector<std::string> unmount_list;
  for (const MountEntry& entry : read_mount_table(mount_table)) {
    if (!has_volume_prefix(entry.mount_point)) continue;
    // Both sides are optionals and disk holds a name here, so an entry without a parent disk name
    // can't match. For /dev/sdb1, an entry /dev/sdb2 gives sdb and joins the list.
    if (parent_disk_name(entry.device) == disk) unmount_list.push_back(entry.device);
  }
  // The prefix test above can leave out the requested volume itself, for instance one mounted at
  // /mnt/card, so its device is added here.
  if (std::find(unmount_list.begin(), unmount_list.end(), matched_device) == unmount_list.end())
    unmount_list.push_back(matched_device);

  const std::string whole_disk = "/dev/" + *disk;

  std::vector<std::string> unmounted;
  for (const std::string& device : unmount_list) {
    const auto outcome = runner.run(udisksctl("unmount", device));
    if (!outcome) return fail("udisksctl çalıştırılamadı: " + outcome.error());
    if (!outcome->success) {
      for (const std::string& done : unmounted) (void)runner.run(udisksctl("mount", done));
      const std::string error_text = utf8_lossy(outcome->error_output);
      if (error_text.find("DeviceBusy") != std::string::npos ||
          error_text.find("target is busy") != std::string::npos)
        return fail(kDeviceBusyMessage);
      return fail("bağlantı kesilemedi (" + device + "): " + std::string(trim(error_text)));
    }
    unmounted.push_back(device);
  }

  // Once everything is unmounted the card is safe to pull, so power-off problems don't fail it.
  const auto power_off = runner.run(udisksctl("power-off", whole_disk));
  // eject is tried only when udisksctl ran and reported failure; if it could not be started,
  // nothing more is run. Either way the call succeeds.
  if (power_off && !power_off->success) (void)runner.run({"eject", whole_disk});
  return {};
}

Status eject_volume(const std::string& volume_path) {
  SpawnProcessRunner runner;
  return eject_volume_at(volume_path, volume_sources().mount_table, runner);
}

}  // namespace melvora::volume_watcher
