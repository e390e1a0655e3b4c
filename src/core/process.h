#pragma once
// Starting other programs: always by argument vector, never through a shell, since the
// arguments (paths, URLs, device names) come from outside.
//
// - `ProcessRunner::run`: run to the end with empty standard input, standard output discarded
//   and standard error captured (udisksctl, the package installer, desktop tools);
// - `spawn_detached`: start and forget (the desktop's opener): the program runs in a session of
//   its own with the user's environment, inherits none of our descriptors, and is reaped by us
//   when it ends.
#include <string>
#include <vector>

#include "core/result.h"

namespace melvora {

struct ProcessOutcome {
  bool success = false;      // exited with status 0
  int exit_status = -1;      // exit status, or -1 when ended by a signal
  std::string error_output;  // raw bytes of standard error
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs `argv[0]` (found on PATH) and waits for it. Fails with the operating system's error
  // text when the program can't be started.
  virtual Result<ProcessOutcome> run(const std::vector<std::string>& argv) = 0;
};

// posix_spawnp with the inherited environment; safe to use from several threads at once.
class SpawnProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutcome> run(const std::vector<std::string>& argv) override;
};

// Starts `argv[0]` (found on the PATH of the environment it gets, as execvp would) detached: in a
// session of its own, standard streams on /dev/null, no descriptor of ours, with the recorded
// start environment. Returns once the program runs (its exit status is never seen; a waiting
// thread reaps it), or the operating system's error text when it could not be started. Unlike
// execvp, a file that is no program is refused, not handed to /bin/sh.
Status spawn_detached(const std::vector<std::string>& argv);

// Records the environment as the process received it. Call first thing in main, before start-up
// sets variables meant for this process only (GDK_GL, WEBKIT_*): programs started for the user
// through spawn_detached get the recorded environment, not ours. Without a record they get the
// current one.
void record_start_environment();
void forget_start_environment();
// The environment spawn_detached gives: the recorded one, else the current one ("NAME=value").
std::vector<std::string> environment_for_children();

}  // namespace melvora
