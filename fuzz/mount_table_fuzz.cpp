// The kernel's mount table: names of volumes come from whoever labelled the card.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.h"
#include "volume_watcher/mount_table.h"

using namespace melvora::volume_watcher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const MountEntry& e : parse_mount_table(text)) {
    // Every field of a listed entry is text and not empty.
    for (const auto* field : {&e.device, &e.mount_point, &e.fs_type})
      if (field->empty() || !melvora::is_valid_utf8(*field)) std::abort();
    (void)is_volume_candidate(e);
    if (!melvora::is_valid_utf8(volume_name(e.mount_point))) std::abort();
    if (auto disk = parent_disk_name(e.device); disk && is_usable_disk_name(*disk)) {
      // A disk name never climbs out of /sys/block or /dev.
      if (disk->find('/') != std::string::npos) std::abort();
    }
  }
  return 0;
}
