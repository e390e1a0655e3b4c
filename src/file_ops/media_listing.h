#pragma once
// Finding a camera's media folders on a mounted card and listing the media files below a folder.
// Both only read the file system; nothing on disk is reported as an error (missing, unreadable or
// non-folder paths give empty results), so they return plain values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "file_ops/media_kind.h"
#include "file_ops/media_types.h"

namespace melvora::file_ops {

// The recognised media folders of a volume, in layout order: the camera layouts, then DCIM, and
// the whole volume as "Genel" only when none of those holds media. Blocking: run it on a pool.
std::vector<MediaRoot> detect_media_roots(const std::string& volume_path);

// Every media file below root_path (hidden entries and symbolic links skipped, no depth limit),
// sorted by modified_at, then by name bytes. Blocking: run it on a pool.
std::vector<MediaFile> list_media_files(const std::string& root_path);

// list_media_files as JSON text in the compact form named kMediaFilesForm, written straight from
// the walk without records or a JSON tree in between: a whole card's list is answered this way.
// The page bridge expands it to the records' own JSON form; so does json_value() in this process.
inline constexpr std::string_view kMediaFilesForm = "mediaFiles";
JsonText list_media_files_json(const std::string& root_path);
// The records' JSON form (an array of MediaFile) of a parsed compact listing.
Json expand_media_files(const Json& compact);
// The form with both of its expanders, for the command table to register with the page bridge.
extern const CompactForm kMediaFilesCompactForm;

struct MediaCount {
  uint64_t count = 0;
  uint64_t total_size = 0;  // files whose metadata can't be read add 0
  bool operator==(const MediaCount&) const = default;
};

// Media files below a folder, by the same walk as list_media_files, without keeping a list.
MediaCount media_count(const std::string& folder);

}  // namespace melvora::file_ops
