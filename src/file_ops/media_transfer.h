#pragma once
// The decision sequence of one media file: rename, or copy, compare, verify and place, by the
// keep-source and verify-source switches; then the check that the source is still the file that
// was read before it may leave the card.
//
// Nothing here overwrites a file: copies are written under a hidden temporary name created
// exclusively in the destination folder and moved to their final name only after the read-back
// matched, with a rename that refuses to replace anything.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "file_ops/file_io.h"
#include "file_ops/hashed_copy.h"
#include "file_ops/media_types.h"

namespace melvora::file_ops {

// Placed: copied, verified and under its final name, the source not yet looked at again (see
// settle_source). SourceVanished: transferred, but the source was gone from the card before it
// could be checked or removed.
enum class TransferKind { MovedByRename, Placed, Transferred, SourceRetained, SourceVanished, Failed };

struct TransferOutcome {
  TransferKind kind = TransferKind::Failed;
  std::string message;     // for SourceRetained, SourceVanished and Failed
  std::string final_path;  // where the copy now is (every kind but a Failed before placing)
  FileStat source;         // Placed: the source as it was when the copy read it
  std::optional<uint64_t> digest;  // of the copy, once its read-back matched
};

// One media file: rename, or copy, compare, verify and place, by the two switches. The source
// is never removed here: settle_source does that once the caller has put the sidecars beside
// the copy. `dest_path` is the unique destination chosen by the caller.
TransferOutcome transfer_media_file(const CopyControl& ctl, const MediaFile& file,
                                    const std::string& dest_path, bool keep_source,
                                    bool verify_source, const ProgressHook& hook);

// The checks after a flushed copy in `temp`: compare with the pre-read digest `first`
// (verify-source), size, read-back (taken here unless `read_back` holds it already), then the
// move to `dest_path` or the next free name. Decides the fate of `temp` on every path.
TransferOutcome verify_and_place(FileIo& io, const MediaFile& file, const std::string& temp,
                                 const std::string& dest_path, bool verify_source, uint64_t first,
                                 const CopyOutput& copied,
                                 const std::optional<Result<uint64_t>>& read_back = std::nullopt);

// After a Placed outcome: checks that the source is still the very file that was read (device,
// inode, size, modification and change time). A source that changed stays and the file fails,
// its verified copy kept; one that vanished is reported as such. When moving, an unchanged
// source is then removed (Transferred, or SourceRetained when the card refuses).
TransferOutcome settle_source(FileIo& io, const MediaFile& file, TransferOutcome placed,
                              bool keep_source);

}  // namespace melvora::file_ops
