#pragma once
// Sidecars: the camera's metadata, thumbnails, subtitles and proxies that belong to a clip and
// travel with it. An index of each source folder's sidecars is built once per assignment; each
// media file then takes the sidecars whose names match its own along, copied, verified and
// placed beside its copy, and they leave the card only after the clip did.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file_ops/file_io.h"
#include "file_ops/hashed_copy.h"
#include "file_ops/media_types.h"
#include "file_ops/staged_batches.h"
#include "file_ops/transfer_observer.h"

namespace melvora::file_ops {

// Source folder (text) -> lower-cased stem -> sidecar paths.
using SidecarIndex =
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>;

bool is_sidecar_extension(std::string_view ext_without_dot);
std::string lower_text(std::string_view text);  // full Unicode lower-casing of (lossy) text
bool sidecar_key_matches(std::string_view media_key, std::string_view sidecar_key);
// How strongly a sidecar key matches a media key: 0 not at all, 1 the same stem, 2 the prefix
// rule, 3 the underscore rule. Lower is stronger.
int sidecar_match_rank(std::string_view media_key, std::string_view sidecar_key);

// Who a sidecar belongs to across a whole request: the media files of its folder that match it
// most strongly, counting every listed file of that folder, not only one assignment's. A sidecar
// goes with an assignment only when all of those lie in that assignment; otherwise it would
// travel to one customer's folder for another's clip (or for a clip nobody assigned yet).
class SidecarOwners {
 public:
  enum class Claim { None, Sole, Contested };
  // `ranges`: each assignment's first and last index into `all_files`, in assignment order.
  SidecarOwners(const std::vector<MediaFile>& all_files,
                const std::vector<std::pair<uint64_t, uint64_t>>& ranges);
  // The claim of the media file with `media_key` in `folder` (as text), in `assignment`, on the
  // sidecars with `sidecar_key`.
  Claim claim(const std::string& folder, std::string_view media_key, std::string_view sidecar_key,
              size_t assignment) const;

 private:
  struct Media {
    std::string key;
    std::vector<size_t> assignments;  // empty: in no assignment
  };
  std::unordered_map<std::string, std::vector<Media>> by_folder_;
};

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

// Which sidecars one media file may take: those it owns alone within `assignment`; and how an
// earlier copy is proven (by full digest when the user asked for verification).
struct SidecarScope {
  const SidecarOwners* owners = nullptr;  // null: every match is the file's own
  size_t assignment = 0;
  bool prove_by_digest = false;
  // Sidecars copied ahead with a batch of small files, by source path. One that is intact, read
  // back equal and still the file that was copied is placed at its turn; any other is discarded
  // and the sidecar copied afresh, so results are those of the file-by-file path.
  std::map<std::string, StagedCopy>* staged = nullptr;
};

// The sidecars that transfer_sidecars would take along for `media_path` now (not handled yet,
// owned by it within the scope's assignment).
std::vector<std::string> claimed_sidecars(const std::string& media_path, const SidecarIndex& index,
                                          const std::unordered_set<std::string>& handled,
                                          const SidecarScope& scope);

// Copies, verifies and places the sidecars of one media file. Never removes a source: each
// sidecar copied here is appended to `removals`, for remove_sidecar_sources when moving, or for
// remove_sidecar_copies when its clip fails. A sidecar that other assignments' files match as
// strongly stays on the card and is named in `errors`.
void transfer_sidecars(const CopyControl& ctl, const std::string& media_path,
                       const std::string& dest_folder, const SidecarIndex& index,
                       std::unordered_set<std::string>& handled, SidecarLists lists,
                       std::vector<SidecarRemoval>& removals, const SidecarScope& scope = {});

// The copies made for a clip that failed after all: removed from the destination, and their
// sources made free to travel with another clip.
void remove_sidecar_copies(FileIo& io, const std::vector<SidecarRemoval>& copies,
                           std::unordered_set<std::string>& handled);

void remove_sidecar_sources(FileIo& io, const std::vector<SidecarRemoval>& removals,
                            SidecarLists lists);

}  // namespace melvora::file_ops
