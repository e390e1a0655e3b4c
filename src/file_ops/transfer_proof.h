#pragma once
// Proof of a transfer: collects what the copy engine reports per file and, after each
// assignment, adds a generation to the ASC MHL history of every folder it wrote into and writes
// the transfer report. The hashes are the engine's own (taken while copying and confirmed by
// the read-back); only files found already present, or moved by renaming, are read here.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "file_ops/ascmhl.h"
#include "file_ops/transfer_observer.h"

namespace melvora::file_ops {

struct ProofOutput {
  std::vector<std::string> generations;  // paths of the generation files written
  std::string report_path;               // empty when none could be written
  std::vector<std::string> errors;       // Turkish texts; the transfer itself is unaffected
};

class TransferProof final : public TransferObserver {
 public:
  TransferProof(std::string tool_version, Clock& clock);

  void begin_assignment(size_t index);
  void on_file(size_t assignment_index, const ObservedFile& file) override;

  // Histories for each folder of `folders` that received or kept files, then the report in
  // `report_folder`. `errors` are the assignment's own texts, shown in the report.
  ProofOutput finish_assignment(size_t index, const std::string& card_name,
                                const std::vector<std::string>& folders,
                                const std::string& report_folder,
                                const std::vector<std::string>& errors, bool cancelled);

 private:
  struct Seen {
    ObservedFile file;
    std::chrono::system_clock::time_point when;
  };
  std::string tool_version_;
  Clock& clock_;
  std::mutex mutex_;
  std::map<size_t, std::vector<Seen>> files_;
  std::map<size_t, std::chrono::system_clock::time_point> started_;
};

}  // namespace melvora::file_ops
