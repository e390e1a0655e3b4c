// Which cancel checks count when copies are staged ahead, on its own: what was staged, then which
// checks see a request that is set by the time they run.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "file_ops/cancel_checkpoints.h"

namespace melvora::file_ops {
namespace {

enum class Staged { TurnChecked, Clear, Cancelled };
struct Step {
  Staged what;
  uint64_t file;
};
struct Check {
  uint64_t file;
  Phase phase;
  bool sees;  // whether the check sees the request that is set
};
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<Check> checks;
  bool staging_saw_cancel;
};

constexpr Phase B = Phase::Before, C = Phase::Copy, A = Phase::After;

TEST(CopyCancelCheckpoints, WhichChecksSeeARequestAfterStaging) {
  const std::vector<Case> cases = {
      {"nothing staged: the first check stops the run",
       {},
       {{0, B, true}, {0, C, true}, {3, A, true}},
       false},
      {"the turn check ran: only earlier checks are clear",
       {{Staged::TurnChecked, 2}},
       {{1, A, false}, {2, B, true}, {2, C, true}},
       false},
      // Files 0..2 copied clear, the request came later: they all finish; file 2's sidecars and
      // file 3 see it.
      {"a batch copied clear",
       {{Staged::TurnChecked, 0}, {Staged::Clear, 0}, {Staged::Clear, 1}, {Staged::Clear, 2}},
       {{0, B, false}, {0, A, false}, {1, C, false}, {2, B, false}, {2, C, false}, {2, A, true},
        {3, B, true}},
       false},
      // The copy of file 2 stopped on the request: files 0 and 1 finish, file 2 reaches its
      // turn and its copy's failure counts as the cancel.
      {"a staged copy saw the request",
       {{Staged::TurnChecked, 0}, {Staged::Clear, 0}, {Staged::Clear, 1}, {Staged::Cancelled, 2}},
       {{1, A, false}, {2, B, false}, {2, C, true}, {2, A, true}, {3, B, true}},
       true},
      {"a batch staged ahead of file 5's turn, the first copy stopped",
       {{Staged::Clear, 4}, {Staged::Cancelled, 5}},
       {{4, A, false}, {5, B, false}, {5, C, true}, {5, A, true}},
       true},
      // What is known clear only grows: a later record of an earlier point changes nothing.
      {"known clear never shrinks",
       {{Staged::Clear, 6}, {Staged::TurnChecked, 3}, {Staged::Clear, 4}, {Staged::Cancelled, 5}},
       {{5, A, false}, {6, B, false}, {6, C, false}, {6, A, true}},
       true},
  };
  FileIo& io = posix_file_io();  // held by the controls, never called
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cancel{false};
    CancelCheckpoints checks(io, cancel);
    for (const Step& s : c.steps) {
      switch (s.what) {
        case Staged::TurnChecked: checks.turn_checked(s.file); break;
        case Staged::Clear: checks.staged_clear(s.file); break;
        case Staged::Cancelled: checks.staged_cancelled(s.file); break;
      }
    }
    EXPECT_EQ(checks.staging_saw_cancel(), c.staging_saw_cancel);
    // Without a request no check sees one; with it, exactly those not known clear do.
    for (const Check& k : c.checks)
      EXPECT_FALSE(checks.cancel_seen(k.file, k.phase)) << k.file << "/" << int(k.phase);
    cancel.store(true);
    for (const Check& k : c.checks) {
      EXPECT_EQ(checks.cancel_seen(k.file, k.phase), k.sees) << k.file << "/" << int(k.phase);
      EXPECT_EQ(&checks.control(k.file, k.phase).cancel == &cancel, k.sees);
    }
    // A head-start copy looks at no request.
    EXPECT_FALSE(checks.unchecked().cancel.load());
  }
}

}  // namespace
}  // namespace melvora::file_ops
