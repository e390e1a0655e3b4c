#pragma once
// Per-file integrity machinery of the copy engine: hashing while writing, flush, read-back from
// the device, the decision sequence of one media file, the earlier-copy test, free names, and
// sidecars. Everything blocks and runs on the copy job's thread (with short-lived helpers for
// read-ahead and for the read-backs of a flushed batch).
//
// Nothing here overwrites a file: copies are written under a hidden temporary name created
// exclusively in the destination folder and moved to their final name only after the read-back
// matched, with a rename that refuses to replace anything.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "file_ops/file_io.h"
#include "file_ops/media_types.h"

namespace melvora::file_ops {

inline constexpr size_t kChunkSize = size_t{1} << 20;
inline constexpr uint64_t kPresenceWindow = 64 * 1024;

// What every step needs: the system-call seam and the cancel-request flag.
struct CopyControl {
  FileIo& io;
  const std::atomic<bool>& cancel;
};

// Called with the bytes of this file counted so far; `final` at the end of a copy, when the
// caller must emit whatever the time since the last event.
using ProgressHook = std::function<void(uint64_t bytes, bool final)>;

// Frees the calling thread's copy buffers (kept between the files of one transfer).
void release_copy_buffers();

// XXH3-64, seed 0.
uint64_t content_digest(std::string_view bytes);
std::string hex16(uint64_t digest);  // 16 lower-case hex digits

// Stem and extension split at the last "." ("." + extension, or empty).
struct NameParts {
  std::string stem;
  std::string ext;
};
NameParts split_name(std::string_view name);

std::string join_path(const std::string& folder, std::string_view name);
std::string file_name_of(const std::string& path);  // last component, empty when none
std::string parent_of(const std::string& path);     // empty when none

// A hidden, not yet existing-looking name in `folder` for writing `name` before it is proven:
// ".{name}.{16 hex digits}.melvora-part". Such names are never taken for an earlier copy or a
// free final name.
std::string temporary_path(const std::string& folder, std::string_view name);

// True for exactly the names temporary_path makes (a non-empty name, 16 lower-case hex digits).
bool is_leftover_part_name(std::string_view file_name);

// Removes the hidden partial copies that interrupted runs left in `folder`: regular files named
// by temporary_path that no writer holds. Nothing else is touched. Answers how many went.
size_t remove_leftover_parts(FileIo& io, const std::string& folder);

struct CopyOutput {
  uint64_t digest = 0;
  uint64_t bytes = 0;
  FileStat source;  // the source as it was when opened for this copy
};

// Copies `source` into `dest`, which it creates exclusively (0666 before umask), hashing what it
// writes, and flushes it to the device. `created` tells whether `dest` is ours to remove.
Result<CopyOutput> copy_with_digest(const CopyControl& ctl, const std::string& source,
                                    const std::string& dest, const std::string& name,
                                    uint64_t expected_size, const ProgressHook& hook, bool& created);

// Digest of the file as read back from the device (cached pages dropped first).
Result<uint64_t> disk_digest(FileIo& io, const std::string& path, const std::string& name);

void parent_folder_sync(FileIo& io, const std::string& path);

bool already_present(FileIo& io, const std::string& folder, const std::string& name,
                     uint64_t expected_size, const std::string& source_path);

std::string unique_destination(FileIo& io, const std::string& folder, const std::string& name);

// Moves a proven temporary file to `wanted` without replacing anything; when that name was taken
// in the meantime, to the next free name. Answers the final path.
Result<std::string> place_file(FileIo& io, const std::string& temp, const std::string& wanted,
                               const std::string& folder, const std::string& name);

// Placed: copied, verified and under its final name, the source not yet looked at again (see
// settle_source). SourceVanished: transferred, but the source was gone from the card before it
// could be checked or removed.
enum class TransferKind { MovedByRename, Placed, Transferred, SourceRetained, SourceVanished, Failed };

struct TransferOutcome {
  TransferKind kind = TransferKind::Failed;
  std::string message;     // for SourceRetained, SourceVanished and Failed
  std::string final_path;  // where the copy now is (every kind but a Failed before placing)
  FileStat source;         // Placed: the source as it was when the copy read it
};

// One media file: rename, or copy, compare, verify and place, by the two switches. The source
// is never removed here: settle_source does that once the caller has put the sidecars beside
// the copy. `dest_path` is the unique destination chosen by the caller.
TransferOutcome transfer_media_file(const CopyControl& ctl, const MediaFile& file,
                                    const std::string& dest_path, bool keep_source,
                                    bool verify_source, const ProgressHook& hook);

// After a Placed outcome: checks that the source is still the very file that was read (device,
// inode, size, modification and change time). A source that changed stays and the file fails,
// its verified copy kept; one that vanished is reported as such. When moving, an unchanged
// source is then removed (Transferred, or SourceRetained when the card refuses).
TransferOutcome settle_source(FileIo& io, const MediaFile& file, TransferOutcome placed,
                              bool keep_source);

// Small files are copied ahead in batches and flushed together, because a flush per file costs a
// journal commit each, far more than the copy itself. Only files whose copy is short take this
// path, since a staged copy reports its progress when its turn comes, not while it is written.
inline constexpr uint64_t kStagedFileLimit = uint64_t{4} << 20;

// One media file copied ahead into its hidden temporary name, not yet flushed or checked. What
// the copy would have reported (the hook's byte counts, its failure) is kept and replayed by
// finish_staged when the file's turn comes, so results and events keep their order.
struct StagedCopy {
  std::string temp;
  bool created = false;            // `temp` exists and is ours to remove
  int fd = -1;                     // the open copy, until flush_staged
  uint64_t first = 0;              // the pre-read's source digest (verify-source)
  CopyOutput output;
  std::vector<uint64_t> progress;  // bytes counted after each chunk
  std::string error;               // failure of the pre-read or the copy; empty when none
  bool cancel_seen = false;        // the cancel request stopped this copy
  int sync_result = 0;             // fsync and close in flush_staged
  std::optional<Result<uint64_t>> read_back;  // disk digest of the flushed copy, when taken ahead
};

// The verify-source pre-reads of a batch, taken in list order on a helper thread while the
// copies of earlier files are written. Reads only; stops when destroyed.
class PreReader {
 public:
  PreReader(FileIo& io, std::vector<const MediaFile*> files);
  ~PreReader();
  PreReader(const PreReader&) = delete;
  PreReader& operator=(const PreReader&) = delete;
  // Waits for the pre-read of files[k]; call with k in increasing order.
  Result<uint64_t> take(size_t k);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Pre-read (verify-source; `pre_read` when already taken) and copy into `temp`, exclusively
// created, up to but not including the flush. Checks the cancel request where copy_with_digest
// does.
StagedCopy stage_copy(const CopyControl& ctl, const MediaFile& file, const std::string& temp,
                      bool verify_source, PreReader* pre_read, size_t pre_read_index);

// Makes every open staged copy durable: write-back started on all, then each fsynced and closed.
// Then reads the flushed copies back from the device on two threads (a read-back has no cancel
// check and its result is only used at the file's turn). `names` are the files' list names.
void flush_staged(FileIo& io, const std::vector<StagedCopy*>& batch,
                  const std::vector<std::string>& names);

// Closes and removes a staged copy that will not be used.
void discard_staged(FileIo& io, StagedCopy& staged);

// Completes a flushed staged copy exactly as transfer_media_file would have: rename attempt when
// moving without verify-source, the recorded progress and failure, then compare, verify, place
// and (moving) delete.
TransferOutcome finish_staged(FileIo& io, const MediaFile& file, StagedCopy& staged,
                              const std::string& dest_path, bool keep_source, bool verify_source,
                              const ProgressHook& hook);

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
