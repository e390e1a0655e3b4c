#include "file_ops/copy_engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "core/log.h"
#include "core/utf8.h"
#include "file_ops/cancel_checkpoints.h"
#include "file_ops/copy_buffers.h"
#include "file_ops/destination_names.h"
#include "file_ops/hashed_copy.h"
#include "file_ops/media_kind.h"
#include "file_ops/media_transfer.h"
#include "file_ops/path_parts.h"
#include "file_ops/sidecars.h"
#include "file_ops/staged_batches.h"
#include "file_ops/transfer_proof.h"

#ifndef MELVORA_TOOL_VERSION
#define MELVORA_TOOL_VERSION "0"
#endif

namespace melvora::file_ops {

namespace {

constexpr auto kEmitInterval = std::chrono::milliseconds(150);
// One flush sweep covers at most this much: enough to share the journal commit, little enough
// that open files and the wait before the first file's checks stay small.
constexpr size_t kStageBatchFiles = 64;
constexpr uint64_t kStageBatchBytes = uint64_t{64} << 20;

// Staged copies of one assignment by file position; whatever is not used is removed.
class StagedFiles {
 public:
  explicit StagedFiles(FileIo& io) : io_(io) {}
  ~StagedFiles() {
    for (auto& [i, s] : staged_) discard_staged(io_, s);
  }
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  bool has(uint64_t i) const { return staged_.contains(i); }
  bool any_of(const std::function<bool(uint64_t)>& pred) const {
    return std::any_of(staged_.begin(), staged_.end(), [&](auto& e) { return pred(e.first); });
  }
  StagedCopy& put(uint64_t i, StagedCopy s) { return staged_[i] = std::move(s); }
  StagedCopy* find(uint64_t i) {
    auto it = staged_.find(i);
    return it == staged_.end() ? nullptr : &it->second;
  }
  void drop(uint64_t i) {
    auto it = staged_.find(i);
    if (it == staged_.end()) return;
    discard_staged(io_, it->second);
    staged_.erase(it);
  }

 private:
  FileIo& io_;
  std::map<uint64_t, StagedCopy> staged_;
};

// Sidecars copied ahead, by source path; whatever is not used is removed.
class StagedSidecars : public std::map<std::string, StagedCopy> {
 public:
  explicit StagedSidecars(FileIo& io) : io_(io) {}
  ~StagedSidecars() {
    for (auto& [path, s] : *this) discard_staged(io_, s);
  }
  StagedSidecars(const StagedSidecars&) = delete;
  StagedSidecars& operator=(const StagedSidecars&) = delete;

 private:
  FileIo& io_;
};

std::string json_string(const Json& j, const char* key) {
  if (!j.contains(key)) throw std::invalid_argument(std::string("missing key `") + key + "`");
  const Json& v = j.at(key);
  if (!v.is_string()) throw std::invalid_argument(std::string("`") + key + "` must be a string");
  return v.get<std::string>();
}

uint64_t json_unsigned(const Json& j, const char* key) {
  if (!j.contains(key)) throw std::invalid_argument(std::string("missing key `") + key + "`");
  const Json& v = j.at(key);
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return v.get<uint64_t>();
  throw std::invalid_argument(std::string("`") + key + "` must be a non-negative integer");
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

CopyResult early_failure(const CopyAssignment& a, std::string dest, std::string message) {
  CopyResult r;
  r.success = false;
  r.failed_files = a.end_index >= a.start_index ? a.end_index - a.start_index + 1 : 0;
  r.errors.push_back(std::move(message));
  r.dest_path = std::move(dest);
  return r;
}

Status create_folder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(error_text(EINVAL));
  std::error_code ec;
  std::filesystem::create_directories(path, ec);  // 0777 before the umask
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  return {};
}

// Destination folders that a transfer of this process is writing into. Leftover partial copies
// are cleared only from a folder nobody else here writes to: a call abandoned while its job runs
// on must not lose the copies it is about to verify.
class FoldersInUse {
 public:
  // True when nobody else had the folder.
  bool enter(const std::string& folder) {
    std::lock_guard lock(mutex_);
    return ++count_[folder] == 1;
  }
  void leave(const std::string& folder) {
    std::lock_guard lock(mutex_);
    if (auto it = count_.find(folder); it != count_.end() && --it->second == 0) count_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> count_;
};

FoldersInUse& folders_in_use() {
  static FoldersInUse f;
  return f;
}

class WritingInto {
 public:
  explicit WritingInto(FileIo& io) : io_(io) {}
  ~WritingInto() {
    for (const std::string& f : folders_) folders_in_use().leave(f);
  }
  WritingInto(const WritingInto&) = delete;
  WritingInto& operator=(const WritingInto&) = delete;
  void add(const std::string& folder) {
    folders_.push_back(folder);
    if (!folders_in_use().enter(folder)) return;
    if (const size_t n = remove_leftover_parts(io_, folder); n > 0)
      log_error("Removed " + std::to_string(n) + " leftover partial copies in " + folder);
  }

 private:
  FileIo& io_;
  std::vector<std::string> folders_;
};

// The assignment's histories and report, once its files are settled. An assignment that made
// no folder leaves nothing to prove.
void add_proof(TransferProof& proof, size_t index, const CopyAssignment& a, CopyResult& r) {
  r.proof = true;
  const AssignmentFolders folders = assignment_folders(a);
  std::vector<std::string> existing;
  std::error_code ec;
  for (const std::string& f : {folders.assignment, folders.photo})
    if (std::filesystem::is_directory(f, ec)) existing.push_back(f);
  const std::string report_folder =
      std::filesystem::is_directory(r.dest_path, ec) ? r.dest_path : std::string();
  ProofOutput out = proof.finish_assignment(index, a.sd_card_name, existing, report_folder,
                                            r.errors, r.cancelled);
  r.report_path = std::move(out.report_path);
  r.ascmhl_files = std::move(out.generations);
  r.proof_errors = std::move(out.errors);
}

void emit_progress(EventSink& sink, const CopyProgress& p) {
  try {
    sink.emit(kProgressEvent, Json(p));
  } catch (const std::exception& e) {
    log_error(std::string("Failed to emit copy-progress: ") + e.what());
  }
}

}  // namespace

void from_json(const Json& j, CopyAssignment& a) {
  if (!j.is_object()) throw std::invalid_argument("an assignment must be an object");
  a.customer_name = json_string(j, "customer_name");
  a.task_title = json_string(j, "task_title");
  a.date_prefix = json_string(j, "date_prefix");
  a.sd_card_name = json_string(j, "sd_card_name");
  a.base_path = json_string(j, "base_path");
  a.start_index = json_unsigned(j, "start_index");
  a.end_index = json_unsigned(j, "end_index");
}

void to_json(Json& j, const CopyAssignment& a) {
  j = Json{{"customer_name", a.customer_name}, {"task_title", a.task_title},
           {"date_prefix", a.date_prefix},     {"sd_card_name", a.sd_card_name},
           {"base_path", a.base_path},         {"start_index", a.start_index},
           {"end_index", a.end_index}};
}

void to_json(Json& j, const CopyResult& r) {
  j = Json{{"success", r.success},
           {"total_files", r.total_files},
           {"failed_files", r.failed_files},
           {"errors", r.errors},
           {"total_bytes", r.total_bytes},
           {"dest_path", r.dest_path},
           {"cancelled", r.cancelled},
           {"renamed_files", r.renamed_files},
           {"skipped_files", r.skipped_files},
           {"source_retained_files", r.source_retained_files},
           {"sidecar_failed", r.sidecar_failed},
           {"bytes_transferred", r.bytes_transferred}};
  // The proof keys, the same for each destination's record.
  const auto add_proof = [](Json& into, const auto& from) {
    into["report_path"] = from.report_path;
    into["ascmhl_files"] = from.ascmhl_files;
    into["proof_errors"] = from.proof_errors;
  };
  if (r.proof) add_proof(j, r);
  if (r.backup) {
    const BackupCopyResult& b = *r.backup;
    Json backup = {{"dest_path", b.dest_path},
                   {"success", b.success},
                   {"failed_files", b.failed_files},
                   {"errors", b.errors},
                   {"skipped_files", b.skipped_files},
                   {"renamed_files", b.renamed_files},
                   {"bytes_transferred", b.bytes_transferred}};
    if (r.proof) add_proof(backup, b);
    j["backup"] = std::move(backup);
  }
}

void to_json(Json& j, const CopyProgress& p) {
  j = Json{{"assignment_index", p.assignment_index},
           {"file_index", p.file_index},
           {"total_files", p.total_files},
           {"file_name", p.file_name},
           {"bytes_copied", p.bytes_copied},
           {"total_bytes", p.total_bytes},
           {"percent", p.percent},
           {"done", p.done}};
}

AssignmentFolders assignment_folders(const CopyAssignment& a) {
  // The date is used as sent, but it must not be able to add path levels.
  std::string date = a.date_prefix;
  for (char& c : date)
    if (c == '/' || c == '\0') c = '_';
  const std::string name =
      date + " " + sanitize_name(a.task_title) + " - " + sanitize_name(a.sd_card_name);
  const std::filesystem::path folder =
      std::filesystem::path(a.base_path) / sanitize_name(a.customer_name) / name;
  AssignmentFolders f;
  f.assignment = folder.string();
  f.photo = f.assignment + " - Photo";
  return f;
}

Status validate_assignment(const CopyAssignment& a, size_t file_count) {
  if (trim_white_space(a.base_path).empty()) return fail("ana klasör seçili değil");
  if (a.end_index < a.start_index) return fail("başlangıç indeksi bitiş indeksinden büyük olamaz");
  if (a.end_index >= file_count)
    return fail("bitiş indeksi dosya sayısını aşıyor (" + std::to_string(a.end_index) +
                " >= " + std::to_string(file_count) + ")");
  return {};
}

Result<CopyOptions> copy_options_from(const Json& args) {
  CopyOptions options;
  if (!args.is_object()) return options;
  auto invalid = [](const char* key, const Json& v, const char* expected) {
    return fail(std::string("invalid args `") + key + "` for command `copy_assignments`: invalid type: " +
                v.type_name() + ", expected " + expected);
  };
  if (auto it = args.find("proof"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean()) return invalid("proof", *it, "a boolean");
    options.proof = it->get<bool>();
  }
  if (auto it = args.find("backupBasePath"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return invalid("backupBasePath", *it, "a string");
    const std::string& path = it->get_ref<const std::string&>();
    if (!trim_white_space(path).empty()) options.backup_base_path = path;
  }
  return options;
}

Status check_backup_base(const std::string& backup_base, const std::string& base_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (backup_base.find('\0') != std::string::npos || !fs::is_directory(backup_base, ec))
    return fail("Yedek klasör bulunamadı: " + backup_base);
  const fs::path backup = fs::canonical(backup_base, ec);
  if (ec) return fail("Yedek klasör bulunamadı: " + backup_base);
  // The main base may not exist yet: the part that does is resolved, the rest taken as written
  // (from the working folder when relative, as the copies will be).
  fs::path main = fs::absolute(base_path, ec);
  if (!ec) main = fs::weakly_canonical(main, ec);
  if (ec) return fail("Ana klasör çözümlenemedi: " + base_path);
  auto within = [](const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
      if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
      if (i == inner.end() || *i != *o) return false;
    }
    return true;
  };
  const fs::path b = backup.lexically_normal(), m = main.lexically_normal();
  // One folder under two names (a bind mount) is the same folder too.
  std::error_code same_ec;
  if (b == m || (within(b, m) && within(m, b)) || fs::equivalent(b, m, same_ec))
    return fail("Yedek klasör ana klasörle aynı olamaz");
  // Likewise a folder above one of them that is the other folder under another name.
  auto below = [](const fs::path& inner, const fs::path& outer) {
    std::error_code eq_ec;
    for (fs::path p = inner.parent_path(); !p.empty(); p = p.parent_path()) {
      if (fs::equivalent(p, outer, eq_ec)) return true;
      if (p == p.root_path()) break;
    }
    return false;
  };
  if (within(b, m) || below(b, m)) return fail("Yedek klasör ana klasörün içinde olamaz");
  if (within(m, b) || below(m, b)) return fail("Yedek klasör ana klasörü içeremez");
  return {};
}

CopyEngine::CopyEngine(FileIo& io, Clock& clock) : io_(io), clock_(clock) {}

Result<std::vector<CopyResult>> CopyEngine::copy_assignments(
    EventSink& sink, const std::vector<MediaFile>& all_files,
    const std::vector<CopyAssignment>& assignments, bool keep_source, bool verify_source,
    const CopyOptions& options) {
  if (busy_.exchange(true)) return fail(ErrorCode::Busy, "Başka bir aktarım zaten devam ediyor");
  struct Release {
    std::atomic<bool>& flag;
    ~Release() {
      release_copy_buffers();
      flag.store(false);
    }
  } release{busy_};

  for (size_t k = 0; k < assignments.size(); ++k) {
    if (auto ok = validate_assignment(assignments[k], all_files.size()); !ok)
      return fail("Atama " + std::to_string(k + 1) + ": " + ok.error());
  }
  const bool with_backup = !options.backup_base_path.empty();
  std::vector<CopyAssignment> backups;
  if (with_backup) {
    for (size_t k = 0; k < assignments.size(); ++k) {
      if (auto ok = check_backup_base(options.backup_base_path, assignments[k].base_path); !ok)
        return assignments.size() == 1 ? fail(ok.error())
                                       : fail("Atama " + std::to_string(k + 1) + ": " + ok.error());
      backups.push_back(assignments[k]);
      backups.back().base_path = options.backup_base_path;
    }
  }
  cancel_.store(false, std::memory_order_relaxed);

  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const CopyAssignment& a : assignments) ranges.emplace_back(a.start_index, a.end_index);
  const SidecarOwners owners(all_files, ranges);
  std::optional<TransferProof> proof, backup_proof;
  if (options.proof) proof.emplace(MELVORA_TOOL_VERSION, clock_);
  if (options.proof && with_backup) backup_proof.emplace(MELVORA_TOOL_VERSION, clock_);
  std::vector<CopyResult> results;
  for (size_t k = 0; k < assignments.size(); ++k) {
    if (proof) proof->begin_assignment(k);
    if (backup_proof) backup_proof->begin_assignment(k);
    results.push_back(run_assignment(sink, k, all_files, assignments[k], owners, keep_source,
                                     verify_source, proof ? &*proof : nullptr,
                                     with_backup ? &backups[k] : nullptr,
                                     backup_proof ? &*backup_proof : nullptr));
    CopyResult& r = results.back();
    if (proof) add_proof(*proof, k, assignments[k], r);
    if (r.backup) {
      BackupCopyResult& b = *r.backup;
      if (backup_proof) {
        CopyResult side;  // the backup's texts for its own report
        side.errors = b.errors;
        side.cancelled = r.cancelled;
        side.dest_path = b.dest_path;
        add_proof(*backup_proof, k, backups[k], side);
        b.report_path = std::move(side.report_path);
        b.ascmhl_files = std::move(side.ascmhl_files);
        b.proof_errors = std::move(side.proof_errors);
      }
      r.success = r.success && b.success;
      for (const std::string& e : b.errors) r.errors.push_back("Yedek klasör: " + e);
    }
    if (r.cancelled) break;
  }
  return results;
}

namespace {

// The files of one assignment's range and where each goes.
struct AssignmentPlan {
  std::vector<const MediaFile*> files;
  std::vector<bool> is_photo;
  bool any_photo = false;
  bool any_other = false;
};

AssignmentPlan plan_assignment(const std::vector<MediaFile>& all_files, const CopyAssignment& a) {
  AssignmentPlan plan;
  for (uint64_t i = a.start_index; i <= a.end_index; ++i) {
    plan.files.push_back(&all_files[i]);
    plan.is_photo.push_back(media_kind(all_files[i].name) == kKindPhoto);
    (plan.is_photo.back() ? plan.any_photo : plan.any_other) = true;
  }
  return plan;
}

// The assignment folder when a non-photo is in the range, then the photo folder when a photo
// is. Answers whether the assignment folder was made, or the early-failure message.
Result<bool> create_folders(const AssignmentPlan& plan, const AssignmentFolders& folders,
                            WritingInto& writing) {
  bool assignment_created = false;
  if (plan.any_other) {
    if (auto ok = create_folder(folders.assignment); !ok)
      return fail("Klasör oluşturulamadı: " + ok.error());
    assignment_created = true;
    writing.add(folders.assignment);
  }
  if (plan.any_photo) {
    if (auto ok = create_folder(folders.photo); !ok)
      return fail("Fotoğraf klasörü oluşturulamadı: " + ok.error());
    writing.add(folders.photo);
  }
  return assignment_created;
}

// One assignment's files, taken one at a time in list order once its folders exist: progress,
// the result's bookkeeping, cancellation, and the small files copied ahead in batches.
class AssignmentRun {
 public:
  AssignmentRun(FileIo& io, Clock& clock, const std::atomic<bool>& cancel, EventSink& sink,
                size_t index, const AssignmentFolders& folders, const AssignmentPlan& plan,
                const SidecarOwners& owners, bool assignment_created, bool keep_source,
                bool verify_source, TransferObserver* observer,
                const AssignmentFolders* backup_folders = nullptr,
                bool backup_assignment_created = false, TransferObserver* backup_observer = nullptr)
      : io_(io),
        observer_(observer),
        clock_(clock),
        sink_(sink),
        index_(index),
        folders_(folders),
        files_(plan.files),
        is_photo_(plan.is_photo),
        keep_source_(keep_source),
        verify_source_(verify_source),
        sidecars_(build_sidecar_index(plan.files)),
        scope_{&owners, index, verify_source, &staged_sidecars_},
        count_(plan.files.size()),
        checks_(io, cancel),
        staged_(io),
        staged_sidecars_(io),
        // Moving without verify-source renames first; copying ahead pays only once a rename
        // failed. With a backup nothing is renamed away: both copies come from one read.
        write_ahead_(keep_source || verify_source || backup_folders != nullptr),
        bfolders_(backup_folders),
        bobserver_(backup_observer),
        bscope_{&owners, index, verify_source, &bstaged_sidecars_},
        bstaged_(io),
        bstaged_sidecars_(io) {
    r_.dest_path = assignment_created ? folders.assignment : folders.photo;
    if (bfolders_) br_.dest_path = backup_assignment_created ? bfolders_->assignment : bfolders_->photo;
    for (const MediaFile* f : files_) total_ = saturating_add(total_, f->size);
    last_emit_ = clock_.monotonic();
  }

  bool cancelled() const { return r_.cancelled; }

  // When moving: a sidecar still on the card whose clip an earlier, interrupted move took away
  // (no media file of its folder on the card matches it any more, one in the destination does)
  // and whose copy at the destination is proven by its full digest leaves the card now. Else it
  // would stay there for good, since its clip is never listed again.
  void release_orphaned_sidecars() {
    if (keep_source_) return;
    std::vector<std::string> dest_folders;
    for (const std::string* f : {&folders_.assignment, &folders_.photo})
      if (std::filesystem::is_directory(*f)) dest_folders.push_back(*f);
    std::map<std::string, std::vector<std::string>> dest_keys;
    for (const std::string& d : dest_folders) dest_keys[d] = media_keys_in(d);
    for (const auto& [folder_text, by_key] : sidecars_) {
      std::optional<std::vector<std::string>> card_keys;
      for (const auto& [key, paths] : by_key) {
        if (paths.empty()) continue;
        if (!card_keys) card_keys = media_keys_in(parent_of(paths.front()));
        if (matches_any(*card_keys, key)) continue;  // its clip may still be on the card
        for (const std::string& path : paths) {
          if (handled_.contains(path)) continue;
          for (const std::string& d : dest_folders) {
            if (!matches_any(dest_keys[d], key)) continue;
            FileStat st;
            if (io_.stat(path, st) < 0 || !st.regular) break;
            const std::string name = file_name_of(path);
            if (!already_present(io_, d, name, st.size, path, true)) continue;
            // With a backup the card's copy goes only when the backup holds it as well.
            if (bfolders_) {
              const std::string& bd = d == folders_.assignment ? bfolders_->assignment : bfolders_->photo;
              if (!already_present(io_, bd, name, st.size, path, true)) break;
            }
            handled_.insert(path);
            parent_folder_sync(io_, join_path(d, name));
            const std::string display = utf8_lossy(name);
            const int r = io_.unlink(path);
            if (r < 0 && r != -ENOENT) {
              r_.source_retained_files.push_back(display);
              r_.errors.push_back("Sidecar hedefe yazıldı ama kaynaktan silinemedi (" + display +
                                  "): " + error_text(r));
            } else if (r == 0) {
              r_.errors.push_back("Sidecar karttan kaldırıldı (" + display +
                                  "): klibi daha önce taşınmıştı, doğrulanan kopyası hedefte");
            }
            break;
          }
        }
      }
    }
  }
  uint64_t file_count() const { return count_; }

  // File i at its turn: skipped when already there, else copied, verified and placed with its
  // sidecars, and removed from the card when moving.
  void transfer_file(uint64_t i) {
    if (bfolders_) return transfer_file_both(i);
    const MediaFile& f = *files_[i];
    if (cancel_seen(i, Phase::Before)) return cancel_from(i);
    const uint64_t before = counter_;
    if (!usable_file_name(f.name))
      return file_failed(i, before, "Hedef dosya oluşturulamadı (" + f.name + "): " + error_text(EINVAL));
    const std::string& folder = folder_of(i);
    if (already_present(io_, folder, f.name, f.size, f.path, verify_source_)) return skip_present(i);

    const std::string dest = unique_destination(io_, folder, f.name);
    const bool renamed = file_name_of(dest) != f.name;
    if (renamed) r_.renamed_files.push_back(f.name);
    // A sidecar leaves the card only after its clip did, and its copy is in place before that.
    // Renaming moves the clip in one step, so there the sidecars are copied first.
    std::vector<SidecarRemoval> removals;
    const bool sidecars_first = !keep_source_ && !verify_source_;
    if (sidecars_first) take_sidecars(i, Phase::Before, removals);
    TransferOutcome out = copy_verify_place(i, before, dest);
    // The chosen name can be taken while the copy runs; the file then gets the next free one.
    if (!renamed && !out.final_path.empty() && file_name_of(out.final_path) != f.name)
      r_.renamed_files.push_back(f.name);
    if (out.kind == TransferKind::Placed) {
      if (!sidecars_first) take_sidecars(i, Phase::After, removals);
      out = settle_source(io_, f, std::move(out), keep_source_, verify_source_);
    }
    record_outcome(i, before, out);
    // A clip that stays on the card keeps its sidecars there too; one that failed takes the
    // sidecar copies made for it off the destination, so none stands there without its clip.
    if (out.kind == TransferKind::Failed) remove_sidecar_copies(io_, removals, handled_);
    else if (!keep_source_) remove_sidecar_sources(io_, removals, lists());
    if (out.kind != TransferKind::Failed) observe(i, FileOutcome::Copied, &out, out.message);
  }

  // transfer_file with a backup: the sides that lack the file get it from one read of the card.
  void transfer_file_both(uint64_t i) {
    const MediaFile& f = *files_[i];
    if (cancel_seen(i, Phase::Before)) return cancel_from(i);
    const uint64_t before = counter_;
    if (!usable_file_name(f.name)) {
      const std::string message = "Hedef dosya oluşturulamadı (" + f.name + "): " + error_text(EINVAL);
      side_failed(i, 1, message);
      return file_failed(i, before, message);
    }
    std::array<bool, 2> present{};
    for (int side = 0; side < 2; ++side)
      present[side] = already_present(io_, folder_of(i, side), f.name, f.size, f.path, verify_source_);
    if (present[0] && present[1]) return skip_present(i);

    std::vector<int> sides;
    std::vector<std::string> dests;
    for (int side = 0; side < 2; ++side) {
      turn_needs_[side] = !present[side];
      if (present[side]) {
        staged_of(side).drop(i);
        continue;
      }
      const std::string& folder = folder_of(i, side);
      dests.push_back(unique_destination(io_, folder, f.name));
      sides.push_back(side);
      if (file_name_of(dests.back()) != f.name) result_of(side).renamed_files.push_back(f.name);
    }
    std::vector<TransferOutcome> outs = copy_verify_place_both(i, before, sides, dests);
    turn_needs_ = {true, true};
    const bool cancelled_copy = std::all_of(outs.begin(), outs.end(), [&](const TransferOutcome& o) {
      return o.kind == TransferKind::Failed && o.final_path.empty();
    }) && cancel_seen(i, Phase::After);

    std::array<std::vector<SidecarRemoval>, 2> removals;
    for (size_t k = 0; k < sides.size(); ++k) {
      const int side = sides[k];
      // The chosen name can be taken while the copy runs; the file then gets the next free one.
      if (file_name_of(dests[k]) == f.name && !outs[k].final_path.empty() &&
          file_name_of(outs[k].final_path) != f.name)
        result_of(side).renamed_files.push_back(f.name);
      if (outs[k].kind == TransferKind::Placed) take_sidecars(i, Phase::After, removals[side], side);
    }
    // A side that had the file already keeps the source on the card, as a skip does.
    const bool both_copied = sides.size() == 2;
    settle_sources(io_, f, outs, keep_source_ || !both_copied, verify_source_);
    if (cancelled_copy) {
      for (size_t k = 0; k < sides.size(); ++k)
        remove_sidecar_copies(io_, removals[sides[k]], handled_of(sides[k]));
      return cancel_from(i);
    }

    for (int side : {0, 1})
      if (present[side]) {
        if (side == 0) {
          r_.skipped_files.push_back(f.name);
          std::vector<SidecarRemoval> kept_on_card;
          take_sidecars(i, Phase::After, kept_on_card, 0);
          observe(i, FileOutcome::Skipped, nullptr, "", 0);
        } else {
          skip_present_on(i, 1);
        }
      }
    bool source_kept_for_backup = false;
    bool all_fine = true;
    for (size_t k = 0; k < sides.size(); ++k) {
      const int side = sides[k];
      const TransferOutcome& out = outs[k];
      if (out.kind == TransferKind::Failed) {
        all_fine = false;
        remove_sidecar_copies(io_, removals[side], handled_of(side));
        if (side == 0) file_failed(i, before, out.message, &out);
        else side_failed(i, side, out.message, &out);
        if (side == 1) source_kept_for_backup = true;
        continue;
      }
      if (side == 0) {
        record_outcome(i, before, out);
      } else {
        br_.bytes_transferred = saturating_add(br_.bytes_transferred, f.size);
      }
    }
    // The progress counts the card's bytes once, whichever sides took them.
    if (counter_ < saturating_add(before, f.size) && sides.size() < 2 && present[0]) {
      counter_ = saturating_add(before, f.size);
      emit(i, f.name);
      last_emit_ = clock_.monotonic();
    }
    if (!keep_source_ && both_copied && source_kept_for_backup && outs[0].kind != TransferKind::Failed)
      r_.source_retained_files.push_back(f.name);
    // Sidecar originals leave the card only with their clip, and only those copied to both sides.
    if (!keep_source_ && both_copied && all_fine && outs[0].kind != TransferKind::SourceRetained) {
      std::vector<SidecarRemoval> on_both;
      for (const SidecarRemoval& m : removals[0]) {
        auto b = std::find_if(removals[1].begin(), removals[1].end(),
                              [&](const SidecarRemoval& c) { return c.source == m.source; });
        if (b == removals[1].end()) {
          // Kept on the card because its backup copy failed (not because the backup had it).
          if (!bhandled_.contains(m.source)) r_.source_retained_files.push_back(m.display);
          continue;
        }
        // The backup's new name is made durable too before the card's original goes (the
        // main one is flushed by remove_sidecar_sources).
        parent_folder_sync(io_, b->copy);
        on_both.push_back(m);
      }
      remove_sidecar_sources(io_, on_both, lists());
    }
    for (size_t k = 0; k < sides.size(); ++k)
      if (outs[k].kind != TransferKind::Failed)
        observe(i, FileOutcome::Copied, &outs[k], outs[k].message, sides[k]);
  }

  void emit_final_event() {
    CopyProgress final_event;
    final_event.assignment_index = index_;
    final_event.file_index = count_ == 0 ? 0 : count_ - 1;
    final_event.total_files = count_;
    final_event.file_name = "Tamamlandı";
    final_event.bytes_copied = counter_;
    final_event.total_bytes = total_;
    final_event.percent = 100.0;
    final_event.done = true;
    emit_progress(sink_, final_event);
  }

  CopyResult result() {
    const uint64_t not_transferred = r_.skipped_files.size() + r_.failed_files;
    r_.total_files = count_ > not_transferred ? count_ - not_transferred : 0;
    r_.success = !r_.cancelled && r_.failed_files == 0;
    r_.total_bytes = counter_;
    if (bfolders_) {
      BackupCopyResult b;
      b.dest_path = std::move(br_.dest_path);
      b.success = !r_.cancelled && br_.failed_files == 0;
      b.failed_files = br_.failed_files;
      b.errors = std::move(br_.errors);
      b.skipped_files = std::move(br_.skipped_files);
      b.renamed_files = std::move(br_.renamed_files);
      b.bytes_transferred = br_.bytes_transferred;
      r_.backup = std::move(b);
    }
    return std::move(r_);
  }

 private:
  // Lower-cased stems of the media files in a folder.
  static std::vector<std::string> media_keys_in(const std::string& folder) {
    std::vector<std::string> keys;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (is_media_file(name)) keys.push_back(lower_text(it->path().stem().string()));
    }
    return keys;
  }
  static bool matches_any(const std::vector<std::string>& media_keys, const std::string& key) {
    return std::any_of(media_keys.begin(), media_keys.end(),
                       [&](const std::string& m) { return sidecar_key_matches(m, key); });
  }

  // Side 0 is the main destination, side 1 the backup.
  const std::string& folder_of(uint64_t i, int side = 0) const {
    const AssignmentFolders& folders = side == 0 ? folders_ : *bfolders_;
    return is_photo_[i] ? folders.photo : folders.assignment;
  }
  CopyResult& result_of(int side) { return side == 0 ? r_ : br_; }
  StagedFiles& staged_of(int side) { return side == 0 ? staged_ : bstaged_; }
  std::unordered_set<std::string>& handled_of(int side) { return side == 0 ? handled_ : bhandled_; }
  const SidecarScope& scope_of(int side) const { return side == 0 ? scope_ : bscope_; }
  int sides() const { return bfolders_ ? 2 : 1; }
  bool staged_any(uint64_t j) const { return staged_.has(j) || bstaged_.has(j); }

  SidecarLists lists(int side = 0) {
    TransferObserver* observer = side == 0 ? observer_ : bobserver_;
    std::vector<ObservedFile>& seen = side == 0 ? sidecars_seen_ : bsidecars_seen_;
    CopyResult& r = result_of(side);
    return {r.errors, r.source_retained_files, r.sidecar_failed, observer ? &seen : nullptr};
  }

  // Tells the observer about media file i and the sidecars handled with it.
  void observe(uint64_t i, FileOutcome outcome, const TransferOutcome* out, std::string message,
               int side = 0) {
    TransferObserver* observer = side == 0 ? observer_ : bobserver_;
    std::vector<ObservedFile>& seen = side == 0 ? sidecars_seen_ : bsidecars_seen_;
    if (!observer) return;
    const MediaFile& f = *files_[i];
    ObservedFile o;
    o.name = f.name;
    o.source_path = f.path;
    o.dest_folder = folder_of(i, side);
    o.size = f.size;
    o.outcome = outcome;
    o.message = std::move(message);
    if (out) {
      o.dest_path = out->final_path;
      // A rename read nothing; every other copy in place was hashed and read back.
      if (out->kind != TransferKind::MovedByRename && !out->final_path.empty()) o.digest = out->digest;
    }
    observer->on_file(index_, o);
    for (ObservedFile s : seen) {
      // A clip that failed takes the sidecar copies made for it off the destination.
      if (outcome == FileOutcome::Failed && s.outcome == FileOutcome::Copied) {
        s.outcome = FileOutcome::Failed;
        s.message = "Klibi aktarılamadığı için kopyası hedeften kaldırıldı";
        s.dest_path.clear();
        s.digest.reset();
      }
      observer->on_file(index_, s);
    }
    seen.clear();
  }

  void emit(uint64_t i, const std::string& name) {
    CopyProgress p;
    p.assignment_index = index_;
    p.file_index = i;
    p.total_files = count_;
    p.file_name = name;
    p.bytes_copied = counter_;
    p.total_bytes = total_;
    p.percent = total_ == 0 ? 100.0 : static_cast<double>(counter_) / static_cast<double>(total_) * 100.0;
    emit_progress(sink_, p);
  }

  // Copying ahead moves some cancel checks earlier in time; see CancelCheckpoints for which
  // checks still count.
  const CopyControl& control(uint64_t i, Phase phase) const { return checks_.control(i, phase); }
  bool cancel_seen(uint64_t i, Phase phase) const { return checks_.cancel_seen(i, phase); }

  void cancel_from(uint64_t i) {
    for (int side = 0; side < sides(); ++side) {
      CopyResult& r = result_of(side);
      for (uint64_t j = i; j < count_; ++j)
        observe(j, FileOutcome::Failed, nullptr, "İptal edildi: " + files_[j]->name, side);
      r.failed_files += count_ - i;
      for (uint64_t j = i; j < count_; ++j) r.errors.push_back("İptal edildi: " + files_[j]->name);
    }
    r_.cancelled = true;
  }

  // A failure on a side other than the main one; progress is the main side's.
  void side_failed(uint64_t i, int side, std::string message, const TransferOutcome* out = nullptr) {
    observe(i, FileOutcome::Failed, out, message, side);
    CopyResult& r = result_of(side);
    r.failed_files += 1;
    r.errors.push_back(std::move(message));
  }

  void file_failed(uint64_t i, uint64_t before, std::string message,
                   const TransferOutcome* out = nullptr) {
    observe(i, FileOutcome::Failed, out, message);
    r_.failed_files += 1;
    r_.errors.push_back(std::move(message));
    counter_ = saturating_add(before, files_[i]->size);
    emit(i, files_[i]->name);
  }

  // An earlier copy is there: counted and reported, and its sidecars are copied if missing but
  // never removed from the card.
  void skip_present(uint64_t i) {
    const MediaFile& f = *files_[i];
    staged_.drop(i);
    r_.skipped_files.push_back(f.name);
    counter_ = saturating_add(counter_, f.size);
    emit(i, f.name);
    last_emit_ = clock_.monotonic();
    std::vector<SidecarRemoval> kept_on_card;
    transfer_sidecars(control(i, Phase::After), f.path, folder_of(i), sidecars_, handled_, lists(),
                      kept_on_card, scope_);
    observe(i, FileOutcome::Skipped, nullptr, "");
    if (bfolders_) skip_present_on(i, 1);
  }

  // The bookkeeping of a skip on one side only; progress is the caller's.
  void skip_present_on(uint64_t i, int side) {
    const MediaFile& f = *files_[i];
    staged_of(side).drop(i);
    result_of(side).skipped_files.push_back(f.name);
    std::vector<SidecarRemoval> kept_on_card;
    transfer_sidecars(control(i, Phase::After), f.path, folder_of(i, side), sidecars_,
                      handled_of(side), lists(side), kept_on_card, scope_of(side));
    observe(i, FileOutcome::Skipped, nullptr, "", side);
  }

  void take_sidecars(uint64_t i, Phase phase, std::vector<SidecarRemoval>& copies, int side = 0) {
    transfer_sidecars(control(i, phase), files_[i]->path, folder_of(i, side), sidecars_,
                      handled_of(side), lists(side), copies, scope_of(side));
  }

  // The media file itself, from its staged copy when it has one; the source is left to
  // settle_source.
  TransferOutcome copy_verify_place(uint64_t i, uint64_t before, const std::string& dest) {
    const MediaFile& f = *files_[i];
    ProgressHook hook = [this, i, before](uint64_t bytes, bool final) {
      counter_ = saturating_add(before, bytes);
      const auto now = clock_.monotonic();
      if (final || now - last_emit_ >= kEmitInterval) {
        emit(i, files_[i]->name);
        last_emit_ = now;
      }
    };
    if (write_ahead_ && !staged_.has(i) && stageable(i)) stage_from(i, false, hook);
    // The next batch is copied while this one is read back on helper threads.
    if (write_ahead_ && staged_.has(i)) stage_ahead(i);
    TransferOutcome out;
    if (StagedCopy* s = staged_.find(i)) {
      out = finish_staged(io_, f, *s, dest, keep_source_, verify_source_, hook);
      staged_.drop(i);
    } else {
      out = transfer_media_file(control(i, Phase::Copy), f, dest, keep_source_, verify_source_,
                                hook);
    }
    if (out.kind != TransferKind::MovedByRename) write_ahead_ = true;
    return out;
  }

  // copy_verify_place for the given sides at once (their staged copies, or one live copy into
  // all of them); one outcome per side, each placed but the source not yet settled.
  std::vector<TransferOutcome> copy_verify_place_both(uint64_t i, uint64_t before,
                                                      const std::vector<int>& sides,
                                                      const std::vector<std::string>& dests) {
    const MediaFile& f = *files_[i];
    ProgressHook hook = [this, i, before](uint64_t bytes, bool final) {
      counter_ = saturating_add(before, bytes);
      const auto now = clock_.monotonic();
      if (final || now - last_emit_ >= kEmitInterval) {
        emit(i, files_[i]->name);
        last_emit_ = now;
      }
    };
    auto any_staged = [&] {
      return std::any_of(sides.begin(), sides.end(), [&](int side) { return staged_of(side).has(i); });
    };
    if (!any_staged() && stageable(i)) stage_from(i, false, hook);
    if (any_staged()) stage_ahead(i);
    std::vector<TransferOutcome> outs(sides.size());
    std::vector<size_t> live;
    bool hooked = false;
    for (size_t k = 0; k < sides.size(); ++k) {
      StagedCopy* s = staged_of(sides[k]).find(i);
      if (!s) {
        live.push_back(k);
        continue;
      }
      // Only the first side replays the copy's progress: the card was read once.
      outs[k] = finish_staged(io_, f, *s, dests[k], true, verify_source_,
                              hooked ? ProgressHook{} : hook);
      hooked = true;
      staged_of(sides[k]).drop(i);
    }
    if (!live.empty()) {
      std::vector<std::string> live_dests;
      for (size_t k : live) live_dests.push_back(dests[k]);
      std::vector<TransferOutcome> got = transfer_media_files(control(i, Phase::Copy), f, live_dests,
                                                              verify_source_, hooked ? ProgressHook{} : hook);
      for (size_t n = 0; n < live.size(); ++n) outs[live[n]] = std::move(got[n]);
    }
    return outs;
  }

  void record_outcome(uint64_t i, uint64_t before, const TransferOutcome& out) {
    const MediaFile& f = *files_[i];
    switch (out.kind) {
      case TransferKind::MovedByRename:
        counter_ = saturating_add(counter_, f.size);
        emit(i, f.name);
        last_emit_ = clock_.monotonic();
        r_.bytes_transferred = saturating_add(r_.bytes_transferred, f.size);
        break;
      case TransferKind::Placed:  // settled before
      case TransferKind::Transferred:
        r_.bytes_transferred = saturating_add(r_.bytes_transferred, f.size);
        break;
      case TransferKind::SourceRetained:
        r_.source_retained_files.push_back(f.name);
        r_.errors.push_back(out.message);
        r_.bytes_transferred = saturating_add(r_.bytes_transferred, f.size);
        break;
      case TransferKind::SourceVanished:
        r_.errors.push_back(out.message);
        r_.bytes_transferred = saturating_add(r_.bytes_transferred, f.size);
        break;
      case TransferKind::Failed:
        if (out.final_path.empty() && cancel_seen(i, Phase::After)) {
          cancel_from(i);
          break;
        }
        file_failed(i, before, out.message, &out);
        break;
    }
  }

  // A listed file with a sidecar's extension may be moved as an earlier file's sidecar, so it
  // is read only at its own turn.
  bool stageable(uint64_t j) const {
    const std::string ext = split_name(file_name_of(files_[j]->path)).ext;
    return usable_file_name(files_[j]->name) &&
           !(ext.size() > 1 && is_sidecar_extension(std::string_view(ext).substr(1)));
  }

  // Copies the files from position i on into hidden temporary names and flushes them in
  // one sweep. File i's own earlier steps have run; later files are staged unless they look
  // present already (their turn decides; staging is only a head start).
  // The sidecars file j will take along are copied ahead with it, so they share its flush and
  // read-back; at their turn they are placed only when still intact (see SidecarScope::staged).
  // Staging is a head start only: it looks at no cancel request.
  void stage_sidecars(uint64_t j, std::vector<StagedCopy*>& batch,
                      std::vector<const MediaFile*>& batch_files, std::vector<bool>& second_reads,
                      std::vector<MediaFile>& keep) {
    // Each side claims by what it has handled; a sidecar goes to the sides that claim it.
    std::vector<std::string> paths;
    std::array<std::unordered_set<std::string>, 2> claims;
    for (int side = 0; side < sides(); ++side)
      for (std::string& path : claimed_sidecars(files_[j]->path, sidecars_, handled_of(side), scope_of(side))) {
        claims[side].insert(path);
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
      }
    for (const std::string& path : paths) {
      if (keep.size() == keep.capacity()) continue;
      const std::string name = file_name_of(path);
      FileStat st;
      if (io_.stat(path, st) < 0 || !st.regular || st.size > kStagedFileLimit) continue;
      std::vector<int> to;
      std::vector<std::string> temps;
      for (int side = 0; side < sides(); ++side) {
        auto& staged = side == 0 ? staged_sidecars_ : bstaged_sidecars_;
        if (!claims[side].contains(path) || staged.contains(path)) continue;
        const std::string& folder = folder_of(j, side);
        if (already_present(io_, folder, name, st.size, path)) continue;
        to.push_back(side);
        temps.push_back(temporary_path(folder, file_name_of(unique_destination(io_, folder, name))));
      }
      if (to.empty()) continue;
      MediaFile m;
      m.path = path;
      m.name = utf8_lossy(name);
      m.size = st.size;
      keep.push_back(m);
      std::vector<StagedCopy> copies = stage_copies(checks_.unchecked(), keep.back(), temps);
      for (size_t n = 0; n < to.size(); ++n) {
        auto& staged = to[n] == 0 ? staged_sidecars_ : bstaged_sidecars_;
        StagedCopy& s = staged[path] = std::move(copies[n]);
        batch.push_back(&s);
        batch_files.push_back(&keep.back());
        second_reads.push_back(false);
      }
    }
  }

  // Stages the batch after the run of staged files that begins at i, once per batch.
  void stage_ahead(uint64_t i) {
    if (staged_ahead_from_ > i || checks_.staging_saw_cancel()) return;
    uint64_t j = i + 1;
    while (j < count_ && staged_any(j)) ++j;
    staged_ahead_from_ = j;
    if (j < count_ && stageable(j)) stage_from(j, true);
  }

  // A large file is a batch of its own. At its own turn (`live`) its copy reports progress as it
  // runs; copied ahead it is written while the file before it is read back on a helper thread.
  void stage_from(uint64_t i, bool ahead, const ProgressHook& live = {}) {
    // Which files go into the batch, then their pre-reads start while the copies are written.
    std::vector<uint64_t> picked;
    std::vector<std::array<bool, 2>> picked_needs;  // which sides each picked file goes to
    std::unordered_set<std::string> sources;
    uint64_t bytes = 0;
    for (uint64_t j = i; j < count_ && picked.size() < kStageBatchFiles; ++j) {
      const MediaFile& g = *files_[j];
      if (!stageable(j) || (j > i && staged_any(j))) break;
      // A file listed twice must be read at its own turn: moving may have deleted it by then.
      if (!sources.insert(g.path).second) break;
      if (ahead && (staged_.any_of([&](uint64_t k) { return files_[k]->path == g.path; }) ||
                    bstaged_.any_of([&](uint64_t k) { return files_[k]->path == g.path; })))
        break;
      if (!picked.empty() && bytes + g.size > kStageBatchBytes) break;
      if (!picked.empty() && (g.size > kStagedFileLimit || files_[picked.back()]->size > kStagedFileLimit))
        break;
      std::array<bool, 2> needs{true, bfolders_ != nullptr};
      for (int side = 0; side < sides(); ++side) {
        if (j == i && !ahead) needs[side] = bfolders_ ? turn_needs_[side] : true;
        else needs[side] = !already_present(io_, folder_of(j, side), g.name, g.size, g.path);
      }
      if (!needs[0] && !needs[1]) continue;
      picked.push_back(j);
      picked_needs.push_back(needs);
      bytes += g.size;
    }

    std::vector<StagedCopy*> batch;
    std::vector<const MediaFile*> batch_files;
    std::vector<bool> second_reads;
    std::vector<MediaFile> sidecar_files;  // stable: reserved for the batch below
    sidecar_files.reserve(picked.size() * 4);
    // File i's own check before it ran at its turn; a batch staged ahead has no such check yet.
    if (!ahead) checks_.turn_checked(i);
    for (size_t k = 0; k < picked.size(); ++k) {
      const uint64_t j = picked[k];
      const MediaFile& g = *files_[j];
      std::vector<int> to;
      std::vector<std::string> temps;
      for (int side = 0; side < sides(); ++side) {
        if (!picked_needs[k][side]) continue;
        const std::string& folder = folder_of(j, side);
        to.push_back(side);
        temps.push_back(temporary_path(folder, file_name_of(unique_destination(io_, folder, g.name))));
      }
      std::vector<StagedCopy> copies =
          stage_copies(control(j, Phase::Copy), g, temps, j == i && !ahead ? live : ProgressHook{});
      StagedCopy* first = nullptr;
      for (size_t n = 0; n < to.size(); ++n) {
        StagedCopy& c = staged_of(to[n]).put(j, std::move(copies[n]));
        if (!first) first = &c;
        batch.push_back(&c);
        batch_files.push_back(&g);
        second_reads.push_back(verify_source_ && n == 0);  // the source is read again once
      }
      StagedCopy& s = *first;
      if (!s.cancel_seen) stage_sidecars(j, batch, batch_files, second_reads, sidecar_files);
      if (s.cancel_seen) {
        checks_.staged_cancelled(j);
        break;
      }
      checks_.staged_clear(j);
    }
    flush_staged(io_, batch, batch_files, second_reads);
  }

  FileIo& io_;
  TransferObserver* observer_;
  std::vector<ObservedFile> sidecars_seen_;
  Clock& clock_;
  EventSink& sink_;
  const size_t index_;
  const AssignmentFolders& folders_;
  const std::vector<const MediaFile*>& files_;
  const std::vector<bool>& is_photo_;
  const bool keep_source_;
  const bool verify_source_;
  const SidecarIndex sidecars_;
  const SidecarScope scope_;
  std::unordered_set<std::string> handled_;
  const uint64_t count_;
  CopyResult r_;
  uint64_t total_ = 0;    // sum of the listed sizes, for the events
  uint64_t counter_ = 0;  // the progress byte counter
  std::chrono::steady_clock::time_point last_emit_{};
  CancelCheckpoints checks_;
  StagedFiles staged_;
  StagedSidecars staged_sidecars_;
  uint64_t staged_ahead_from_ = 0;  // the batch from here on was staged ahead already
  bool write_ahead_;
  // The backup destination; all null or empty without one.
  const AssignmentFolders* bfolders_;
  TransferObserver* bobserver_;
  std::vector<ObservedFile> bsidecars_seen_;
  CopyResult br_;
  std::unordered_set<std::string> bhandled_;
  const SidecarScope bscope_;
  StagedFiles bstaged_;
  StagedSidecars bstaged_sidecars_;
  // At file i's own turn: which sides still need it (the others had it already).
  std::array<bool, 2> turn_needs_{true, true};
};

}  // namespace

CopyResult CopyEngine::run_assignment(EventSink& sink, size_t index,
                                      const std::vector<MediaFile>& all_files,
                                      const CopyAssignment& a, const SidecarOwners& owners,
                                      bool keep_source, bool verify_source,
                                      TransferObserver* observer, const CopyAssignment* backup,
                                      TransferObserver* backup_observer) {
  const AssignmentFolders folders = assignment_folders(a);
  std::optional<AssignmentFolders> backup_folders;
  if (backup) backup_folders = assignment_folders(*backup);
  // Before any folder exists, both sides fail alike; the backup's account says so too.
  auto early = [&](std::string message, bool backup_side) {
    // The backup's failure reaches `errors` with its prefix once, from its own account.
    CopyResult r = early_failure(a, folders.assignment, message);
    if (backup_side) r.errors.clear();
    if (backup_folders) {
      r.backup.emplace();
      r.backup->dest_path = backup_folders->assignment;
      r.backup->failed_files = r.failed_files;
      r.backup->errors.push_back(std::move(message));
    }
    return r;
  };
  if (auto ok = validate_assignment(a, all_files.size()); !ok) return early(ok.error(), false);
  const AssignmentPlan plan = plan_assignment(all_files, a);
  WritingInto writing(io_);
  const auto assignment_created = create_folders(plan, folders, writing);
  if (!assignment_created) return early(assignment_created.error(), false);
  Result<bool> backup_created = false;
  if (backup_folders) {
    backup_created = create_folders(plan, *backup_folders, writing);
    if (!backup_created) return early(backup_created.error(), true);
  }

  AssignmentRun run(io_, clock_, cancel_, sink, index, folders, plan, owners, *assignment_created,
                    keep_source, verify_source, observer,
                    backup_folders ? &*backup_folders : nullptr, *backup_created, backup_observer);
  run.release_orphaned_sidecars();
  for (uint64_t i = 0; i < run.file_count() && !run.cancelled(); ++i) run.transfer_file(i);
  run.emit_final_event();
  return run.result();
}

}  // namespace melvora::file_ops
