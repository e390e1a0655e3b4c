#pragma once
// Small files are copied ahead in batches and flushed together, because a flush per file costs a
// journal commit each, far more than the copy itself. A staged copy is completed at its own turn
// in the list, so results, events and every guarantee of the file-by-file path stay the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "file_ops/file_io.h"
#include "file_ops/hashed_copy.h"
#include "file_ops/media_transfer.h"
#include "file_ops/media_types.h"

namespace melvora::file_ops {

// Files up to this size are staged together in batches; a larger one is staged on its own, so the
// read-back of one large file overlaps the copy of the next. A copy staged ahead reports its
// progress when its turn comes, not while it is written.
inline constexpr uint64_t kStagedFileLimit = uint64_t{4} << 20;

// The read-backs of a flushed batch, and with verify-source the second reads of its sources,
// taken on two helper threads while the caller copies the next batch. Reads only; a result is
// used at its file's turn. Waits for its threads when destroyed.
class ReadBackJob {
 public:
  struct Item {
    std::string copy;    // the flushed temporary file
    std::string source;  // read a second time when not empty
    std::string name;    // the list name, for messages
  };
  ReadBackJob(FileIo& io, std::vector<Item> items);
  ~ReadBackJob();
  ReadBackJob(const ReadBackJob&) = delete;
  ReadBackJob& operator=(const ReadBackJob&) = delete;
  // Waits for item k: the copy's digest as read from the device, and the source's second read.
  Result<uint64_t> copy_digest(size_t k);
  std::optional<Result<uint64_t>> source_digest(size_t k);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One media file copied ahead into its hidden temporary name, not yet flushed or checked. What
// the copy would have reported (the hook's byte counts, its failure) is kept and replayed by
// finish_staged when the file's turn comes, so results and events keep their order.
struct StagedCopy {
  std::string temp;
  bool created = false;            // `temp` exists and is ours to remove
  int fd = -1;                     // the open, locked copy, until it has its final name
  CopyOutput output;
  std::vector<uint64_t> progress;  // bytes counted after each chunk
  std::string error;               // failure of the copy; empty when none
  bool cancel_seen = false;        // the cancel request stopped this copy
  int sync_result = 0;             // fsync in flush_staged
  std::shared_ptr<ReadBackJob> read_back;  // reads of the flushed copy, taken ahead
  size_t read_back_index = 0;
};

// Copy into `temp`, exclusively created, up to but not including the flush. Checks the cancel
// request where copy_with_digest does. With `live` (a file copied at its own turn) the progress
// goes to it as the copy runs instead of being kept for the replay.
StagedCopy stage_copy(const CopyControl& ctl, const MediaFile& file, const std::string& temp,
                      const ProgressHook& live = {});

// stage_copy into several destinations from one read of the source: one StagedCopy per temp, in
// order, sharing the output and the recorded progress. A destination that could not be created
// or written carries its own `error`; the others are unaffected.
std::vector<StagedCopy> stage_copies(const CopyControl& ctl, const MediaFile& file,
                                     const std::vector<std::string>& temps,
                                     const ProgressHook& live = {});

// Makes every open staged copy durable with one flush (each kept open, locked, until placed),
// then starts reading the flushed copies back from the device, and with `second_reads` their
// sources a second time, on helper threads (no cancel check; results are used at each file's
// turn). `files` are the staged files in batch order.
void flush_staged(FileIo& io, const std::vector<StagedCopy*>& batch,
                  const std::vector<const MediaFile*>& files, const std::vector<bool>& second_reads);

// Closes and removes a staged copy that will not be used.
void discard_staged(FileIo& io, StagedCopy& staged);

// Completes a flushed staged copy exactly as transfer_media_file would have: rename attempt when
// moving without verify-source, the recorded progress and failure, then verify and place (the
// source is settled by the caller, as after transfer_media_file).
TransferOutcome finish_staged(FileIo& io, const MediaFile& file, StagedCopy& staged,
                              const std::string& dest_path, bool keep_source, bool verify_source,
                              const ProgressHook& hook);

}  // namespace melvora::file_ops
