#pragma once
// The copy engine: files a shoot from a card into per-assignment folders with read-back
// verification, sidecars, progress events, cancellation and one result per assignment;
// optionally into the same folders under a second (backup) base too, from one read of the card.
// One engine per process; it owns the transfer-busy and cancel-request flags.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "file_ops/file_io.h"
#include "file_ops/media_types.h"
#include "file_ops/transfer_observer.h"

namespace melvora::file_ops {

class SidecarOwners;

struct CopyAssignment {
  std::string customer_name;
  std::string task_title;
  std::string date_prefix;
  std::string sd_card_name;
  std::string base_path;
  uint64_t start_index = 0;
  uint64_t end_index = 0;
  bool operator==(const CopyAssignment&) const = default;
};

// All seven keys required with their JSON types; other keys ignored. Throws
// std::invalid_argument naming the key, so the dispatcher answers "invalid args".
void from_json(const Json& j, CopyAssignment& a);
void to_json(Json& j, const CopyAssignment& a);

// The backup destination's own account of an assignment (see CopyResult::backup).
struct BackupCopyResult {
  std::string dest_path;
  bool success = false;
  uint64_t failed_files = 0;
  std::vector<std::string> errors;
  std::vector<std::string> skipped_files;
  std::vector<std::string> renamed_files;
  uint64_t bytes_transferred = 0;
  // With proof only, as in CopyResult.
  std::string report_path;
  std::vector<std::string> ascmhl_files;
  std::vector<std::string> proof_errors;
};

// Without a backup folder the result describes the one destination. With one, every field still
// describes the main destination except: `success` is false when either destination failed,
// `errors` also carries each of the backup's errors prefixed "Yedek klasör: ", and
// `source_retained_files` also names the files kept on the card because their backup copy
// failed; the backup's own account is in `backup` (and only then in the JSON).
struct CopyResult {
  bool success = false;
  uint64_t total_files = 0;
  uint64_t failed_files = 0;
  std::vector<std::string> errors;
  uint64_t total_bytes = 0;
  std::string dest_path;
  bool cancelled = false;
  std::vector<std::string> renamed_files;
  std::vector<std::string> skipped_files;
  std::vector<std::string> source_retained_files;
  std::vector<std::string> sidecar_failed;
  uint64_t bytes_transferred = 0;
  // Only with proof asked for (and only then in the JSON): the transfer report, the ASC MHL
  // generation files written, and what kept them from being written.
  bool proof = false;
  std::string report_path;
  std::vector<std::string> ascmhl_files;
  std::vector<std::string> proof_errors;
  std::optional<BackupCopyResult> backup;
};
void to_json(Json& j, const CopyResult& r);

// The optional parts of a transfer request; the defaults are the plain transfer.
struct CopyOptions {
  bool proof = false;  // ASC MHL history and transfer report in every destination folder
  // A second base folder that receives every assignment too, in the same folder layout; empty
  // for none. The card is read once per file: the bytes read feed both copies and the hash, and
  // each copy is flushed and read back from its own device. Presence of an earlier copy and
  // renames on name clashes are decided per destination. When moving, a source leaves the card
  // only after both copies were verified; a failure on one side keeps it there.
  std::string backup_base_path;
};

// The optional keys of the request, `proof` (boolean) and `backupBasePath` (string; absent,
// null or blank for none), from the whole argument object; a key of the wrong type gives the
// command layer's "invalid args" text. The backup folder itself is checked by copy_assignments.
Result<CopyOptions> copy_options_from(const Json& args);

// Refuses a backup base that does not exist (or is no folder), or that is, lies inside or holds
// the main base `base_path` (both compared after resolving links and dots).
Status check_backup_base(const std::string& backup_base, const std::string& base_path);

struct CopyProgress {
  uint64_t assignment_index = 0;
  uint64_t file_index = 0;
  uint64_t total_files = 0;
  std::string file_name;
  uint64_t bytes_copied = 0;
  uint64_t total_bytes = 0;
  double percent = 0;
  bool done = false;
};
void to_json(Json& j, const CopyProgress& p);

inline constexpr std::string_view kProgressEvent = "copy-progress";

// The names in it pass through sanitize_name (destination_names.h).
struct AssignmentFolders {
  std::string assignment;  // {base}/{customer}/{date} {title} - {card}
  std::string photo;       // the same followed by " - Photo"
};
AssignmentFolders assignment_folders(const CopyAssignment& a);

// Checks of one assignment against the file count; the message without the "Atama n: " prefix.
Status validate_assignment(const CopyAssignment& a, size_t file_count);

class CopyEngine {
 public:
  explicit CopyEngine(FileIo& io = posix_file_io(), Clock& clock = SystemClock::instance());
  CopyEngine(const CopyEngine&) = delete;
  CopyEngine& operator=(const CopyEngine&) = delete;

  // The whole command: refuses a second transfer, validates, and runs the job on the calling
  // thread (a blocking-pool worker). Progress goes to `sink` as "copy-progress".
  Result<std::vector<CopyResult>> copy_assignments(EventSink& sink,
                                                   const std::vector<MediaFile>& all_files,
                                                   const std::vector<CopyAssignment>& assignments,
                                                   bool keep_source, bool verify_source,
                                                   const CopyOptions& options = {});

  // Any thread; returns at once. Without a running transfer it has no lasting effect.
  void cancel_copy() { cancel_.store(true, std::memory_order_relaxed); }

  bool busy() const { return busy_.load(); }

 private:
  // `backup` holds the assignment with the backup base, or is null.
  CopyResult run_assignment(EventSink& sink, size_t index, const std::vector<MediaFile>& files,
                            const CopyAssignment& a, const SidecarOwners& owners,
                            bool keep_source, bool verify_source, TransferObserver* observer,
                            const CopyAssignment* backup, TransferObserver* backup_observer);

  FileIo& io_;
  Clock& clock_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
};

}  // namespace melvora::file_ops
