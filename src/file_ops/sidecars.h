#pragma once
// Sidecars: the camera's metadata, thumbnails, subtitles and proxies that belong to a clip and
// travel with it. An index of each source folder's sidecars is built once per assignment; each
// media file then takes the sidecars whose names match its own along, copied, verified and
// placed beside its copy, and they leave the card only after the clip did.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file_ops/file_io.h"
#include "file_ops/hashed_copy.h"
#include "file_ops/media_types.h"
#include "file_ops/transfer_observer.h"

namespace melvora::file_ops {

// Source folder (text) -> lower-cased stem -> sidecar paths.
using SidecarIndex =
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>;

bool is_sidecar_extension(std::string_view ext_without_dot);
std::string lower_text(std::string_view text);  // full Unicode lower-casing of (lossy) text
bool sidecar_key_matches(std::string_view media_key, std::string_view sidecar_key);

SidecarIndex build_sidecar_index(const std::vector<const MediaFile*>& files);

struct SidecarLists {
  std::vector<std::string>& errors;
  std::vector<std::string>& source_retained_files;
  std::vector<std::string>& sidecar_failed;
  // When set, each sidecar's fate is appended here for a transfer observer.
  std::vector<ObservedFile>* observed = nullptr;
};

// A sidecar copied and verified whose card original is to go once its media file has left the
// card, so that no moment leaves a sidecar on the card whose clip is gone and whose copy is not
// in place.
struct SidecarRemoval {
  std::string source;
  std::string copy;
  std::string display;
};

// Copies, verifies and places the sidecars of one media file. Never removes a source: when
// `keep_source` is false, each verified sidecar is appended to `removals` for
// remove_sidecar_sources.
void transfer_sidecars(const CopyControl& ctl, const std::string& media_path,
                       const std::string& dest_folder, bool keep_source, const SidecarIndex& index,
                       std::unordered_set<std::string>& handled, SidecarLists lists,
                       std::vector<SidecarRemoval>& removals);

void remove_sidecar_sources(FileIo& io, const std::vector<SidecarRemoval>& removals,
                            SidecarLists lists);

}  // namespace melvora::file_ops
