/*
 * Folds what staged copies learned about a cancel request into one mark, which decides the control
 * for every check.
 */
#include "file_ops/cancel_checkpoints.h"

namespace melvora::file_ops {

CancelCheckpoints::CancelCheckpoints(FileIo& io, const std::atomic<bool>& cancel)
    : ctl_{io, cancel}, clear_ctl_{io, not_cancelled_} {}

const CopyControl& CancelCheckpoints::control(uint64_t file, Phase phase) const {
  // After staged_clear(5) the mark is {5, After}: file 5's Copy check gets clear_ctl_, its After
  // check ctl_.
  return CheckPoint{file, phase} < known_clear_until_ ? clear_ctl_ : ctl_;
}

bool CancelCheckpoints::cancel_seen(uint64_t file, Phase phase) const {
  return control(file, phase).cancel.load(std::memory_order_relaxed);
}

void CancelCheckpoints::turn_checked(uint64_t file) {
  clear_until({file, Phase::Before});
}

void CancelCheckpoints::staged_clear(uint64_t file) {
  clear_until({file, Phase::After});
}

void CancelCheckpoints::staged_cancelled(uint64_t file) {
  staging_saw_cancel_ = true;
  clear_until({file, Phase::Copy});
}

void CancelCheckpoints::clear_until(CheckPoint p) {
  // An earlier point never pulls the mark back.
  if (known_clear_until_ < p) known_clear_until_ = p;
}

}  // namespace melvora::file_ops
