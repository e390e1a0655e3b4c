#pragma once
// What the copy engine tells about each file it handled, for callers that keep a record of a
// transfer (proof of custody, reports). Deliberately small: the engine calls it once per media
// file and once per sidecar, on its own thread, after the file's fate is settled.
#include <cstdint>
#include <optional>
#include <string>

namespace melvora::file_ops {

enum class FileOutcome {
  Copied,   // in place under dest_path, verified by reading it back (or moved by renaming)
  Skipped,  // an earlier copy was already there
  Failed,   // not in place; message says why
};

struct ObservedFile {
  std::string name;         // the list name (media) or file name (sidecar)
  std::string source_path;  // on the card
  std::string dest_folder;  // the folder it belongs in
  std::string dest_path;    // the copy's final path; empty unless Copied
  uint64_t size = 0;
  std::optional<uint64_t> digest;  // XXH3-64 of the bytes written and read back, when known
  FileOutcome outcome = FileOutcome::Failed;
  std::string message;  // Failed: the error text
  bool sidecar = false;
};

class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  virtual void on_file(size_t assignment_index, const ObservedFile& file) = 0;
};

}  // namespace melvora::file_ops
