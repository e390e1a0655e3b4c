#pragma once
// The decision sequence of one media file: rename, or copy, verify and place, by the keep-source
// and verify-source switches; then the checks that the source is still the file that was copied
// before it may leave the card.
//
// Nothing here overwrites a file: copies are written under a hidden temporary name created
// exclusively in the destination folder, held open and locked, and moved to their final name only
// after the read-back matched and the source was found unchanged, with a rename that refuses to
// replace anything.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "file_ops/file_io.h"
#include "file_ops/hashed_copy.h"
#include "file_ops/media_types.h"
#include "file_ops/owned_fd.h"

namespace melvora::file_ops {

// Placed: copied, verified and under its final name, the source not yet looked at again (see
// settle_source). SourceVanished: transferred, but the source was gone from the card before it
// could be checked or removed.
enum class TransferKind { MovedByRename, Placed, Transferred, SourceRetained, SourceVanished, Failed };

// One file's outcome, complete enough to hand to an observer: where the copy is, what it is.
struct TransferOutcome {
  TransferKind kind = TransferKind::Failed;
  std::string message;     // for SourceRetained, SourceVanished and Failed
  std::string final_path;  // where the copy now is (every kind but a Failed before placing)
  FileStat source;         // Placed: the source as it was when the copy read it
  FileStat copy;           // the placed copy (size, modification time, inode)
  uint64_t digest = 0;     // content digest of the bytes written and read back
  // The source's second read when it was taken ahead, right after the copy's flush; otherwise
  // settle_source takes it.
  std::optional<Result<uint64_t>> second_read;
};

// One media file: rename, or copy, verify and place, by the two switches. The source is never
// removed here: settle_source does that once the caller has put the sidecars beside the copy.
// `dest_path` is the unique destination chosen by the caller.
TransferOutcome transfer_media_file(const CopyControl& ctl, const MediaFile& file,
                                    const std::string& dest_path, bool keep_source,
                                    bool verify_source, const ProgressHook& hook);

// The checks after a flushed copy in `temp` (held open and locked in `held`): size, read-back
// (taken here unless `read_back` holds it already), the source still the file that was read,
// then the move to `dest_path` or the next free name. Decides the fate of `temp` on every path
// and closes `held` once the copy has its final name.
TransferOutcome verify_and_place(FileIo& io, const MediaFile& file, const std::string& temp,
                                 OwnedFd& held, const std::string& dest_path,
                                 const CopyOutput& copied,
                                 const std::optional<Result<uint64_t>>& read_back = std::nullopt);

// After a Placed outcome, as the last steps before the source may go: when moving, the new name
// is flushed to the device first; with verify-source, the source is read a second time and
// compared with what was copied (this also catches a rewrite that left the file's times alone);
// then the source must still be the very file that was read (device, inode, size, modification
// and change time). A copy that does not match the source as it is now is removed from its
// final name and the file fails, the source staying on the card. When moving, an unchanged
// source is removed at once (Transferred, or SourceRetained when the card refuses).
TransferOutcome settle_source(FileIo& io, const MediaFile& file, TransferOutcome placed,
                              bool keep_source, bool verify_source);

// One media file into several destinations (the main folder and its backup) from one read of
// the card: each copy is written under its own hidden name, flushed, read back from its own
// device and placed, independently of the others. Never renames the source away and never
// removes it (see settle_sources). Answers one outcome per destination, in order.
std::vector<TransferOutcome> transfer_media_files(const CopyControl& ctl, const MediaFile& file,
                                                  const std::vector<std::string>& dest_paths,
                                                  bool verify_source, const ProgressHook& hook);

// settle_source for the placed outcomes of one file's destinations. The source may leave the
// card only when every entry of `outs` was placed (each new name flushed first); otherwise it is
// checked as when copying and stays. When the checks fail, every placed copy is taken back and
// fails with the same text. The first placed entry carries the source's fate (Transferred,
// SourceRetained, SourceVanished); the others become Transferred.
void settle_sources(FileIo& io, const MediaFile& file, std::vector<TransferOutcome>& outs,
                    bool keep_source, bool verify_source);

}  // namespace melvora::file_ops
