#pragma once
// Runs a program directly (no shell), found on PATH, with empty standard input, standard output
// discarded and standard error captured; waits for it to end.
#include <string>
#include <vector>

#include "core/result.h"

namespace melvora::volume_watcher {

struct ProcessOutcome {
  bool success = false;   // exited with status 0
  int exit_status = -1;   // exit status, or -1 when ended by a signal
  std::string error_output;  // raw bytes of standard error
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Fails with the operating system's error text when the program can't be started.
  virtual Result<ProcessOutcome> run(const std::vector<std::string>& argv) = 0;
};

// posix_spawnp with the inherited environment; safe to use from several threads at once.
class SpawnProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutcome> run(const std::vector<std::string>& argv) override;
};

}  // namespace melvora::volume_watcher
