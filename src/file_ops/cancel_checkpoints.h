#pragma once
// Which cancel checks of an assignment count when small files are copied ahead of their turn.
//
// The promise is that of the file-by-file order: a cancel request takes effect at the first check,
// in list order, that sees it. The files before that check are handled in full; from it on nothing
// more is copied, and the file at it (unless its copy was done already) and every later one are
// reported "İptal edildi".
//
// A file's checks, in that order: Before (its turn, and sidecars copied ahead of a rename), Copy
// (during its copy), After (whether a failed copy was the cancel's doing, and its sidecars).
// Copying ahead runs copies, and so their checks, before the turns of the files in front of them,
// and a request can arrive in between:
// - A staged copy that ran to its end without seeing a request puts the request after that copy in
//   list order. Every check before that file's After check answers "not cancelled", even when the
//   request is there by the time the check runs: the files before it finish, and it is verified
//   and placed. Its own After check and every later one look at the request: sidecars not yet
//   copied with it fail as cancelled, and the next file is cancelled.
// - A staged copy that saw the request stopped there: the checks before it (its file's turn
//   included) answer "not cancelled", so the files before it finish; at its turn the copy fails,
//   its After check sees the request, and it and every later file count as cancelled. Nothing more
//   is staged ahead from then on: a later copy staged ahead would see the request too and move the
//   clear part past that After check, so the file would count as merely failed.
// What is known clear only grows. No file system is involved here.
#include <atomic>
#include <cstdint>

#include "file_ops/file_io.h"
#include "file_ops/hashed_copy.h"

namespace melvora::file_ops {

enum class Phase { Before = 0, Copy = 1, After = 2 };

// A point in the serial order of an assignment's cancel checks: file by file, phase by phase.
struct CheckPoint {
  uint64_t file = 0;
  Phase phase = Phase::Before;
  bool operator<(const CheckPoint& o) const {
    return file != o.file ? file < o.file : static_cast<int>(phase) < static_cast<int>(o.phase);
  }
};

class CancelCheckpoints {
 public:
  // `cancel` is the engine's request flag, read at each check that is not known clear.
  CancelCheckpoints(FileIo& io, const std::atomic<bool>& cancel);
  CancelCheckpoints(const CancelCheckpoints&) = delete;
  CancelCheckpoints& operator=(const CancelCheckpoints&) = delete;

  // What the check at file `file`, `phase` runs with: a control that never sees a request when the
  // check is known clear, else the engine's.
  const CopyControl& control(uint64_t file, Phase phase) const;
  bool cancel_seen(uint64_t file, Phase phase) const;
  // For copies that are only a head start and look at no request (sidecars staged with a batch).
  const CopyControl& unchecked() const { return clear_ctl_; }

  // File `file`'s turn check has run and copies are staged from it on: the checks before it
  // are clear.
  void turn_checked(uint64_t file);
  // A staged copy of `file` ran to its end without seeing a request.
  void staged_clear(uint64_t file);
  // A staged copy of `file` stopped on the request.
  void staged_cancelled(uint64_t file);
  // Whether a staged copy has seen the request (no more copying ahead then).
  bool staging_saw_cancel() const { return staging_saw_cancel_; }

 private:
  void clear_until(CheckPoint p);

  const std::atomic<bool> not_cancelled_{false};
  const CopyControl ctl_;
  const CopyControl clear_ctl_;
  CheckPoint known_clear_until_{};  // the checks before it answer "not cancelled"
  bool staging_saw_cancel_ = false;
};

}  // namespace melvora::file_ops
