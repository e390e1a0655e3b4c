#pragma once
// Safe eject: unmount every mounted partition of a volume's disk through udisks, then power the
// disk off. A failed unmount mounts again what this call unmounted.
#include <filesystem>
#include <string>

#include "core/result.h"
#include "volume_watcher/mount_table.h"
#include "core/process.h"

namespace melvora::volume_watcher {

inline constexpr const char* kDeviceBusyMessage =
    "üzerinde açık dosya var — dosyaları ya da klasörleri açan pencereleri kapatıp yeniden deneyin";

// Ejects the disk holding the volume mounted at `volume_path`, reading the table at `mount_table`
// and starting `udisksctl` and `eject` through `runner`.
Status eject_volume_at(const std::string& volume_path, const std::filesystem::path& mount_table,
                       ProcessRunner& runner);

// Command `eject_volume` (blocking pool; argument `volumePath`): uses "/proc/mounts" and the
// programs found on PATH.
Status eject_volume(const std::string& volume_path);

}  // namespace melvora::volume_watcher
