/*
 * Outcomes reported during a transfer are gathered per assignment, then turned into one history
 * generation per destination folder and one report. begin_assignment resets an index, on_file adds
 * to it, and finish_assignment takes the records out and does the slow work. The mutex guards only
 * the two maps, so hashing and writing run without it. The histories are written before the
 * report, because their file names and errors become notes in it. Problems are collected in
 * ProofOutput, and one folder's failure does not stop the next.
 */
#include "file_ops/transfer_proof.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "file_ops/delivery_verify.h"
#include "file_ops/path_parts.h"
#include "file_ops/transfer_report.h"

namespace melvora::file_ops {

namespace {

struct FileFacts {
  uint64_t size = 0;
  int64_t mtime_s = 0;
};

// stat follows symbolic links, so a link to a regular file counts as that file. A missing path, a
// directory or a device gives nullopt.
std::optional<FileFacts> facts_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileFacts{static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec)};
}

// The earlier copy that the engine found for a skipped file: the name itself or a numbered
// variant up to the first gap, of the listed size. With several, the one the history knows
// with the same content wins.
struct Found {
  std::string path;
  uint64_t digest = 0;
};

// For stem A and extension .mov the names tried are A.mov, A_2.mov, A_3.mov and so on. Candidates
// are hashed only when their size fits, since hashing reads the whole file.
std::optional<Found> find_present_copy(const std::string& folder, const std::string& name,
                                       uint64_t size, const MhlHistory& history,
                                       std::vector<std::string>& errors) {
  const NameParts parts = split_name(name);
  std::optional<Found> first;
  for (int k = 1; k < 10000; ++k) {
    const std::string candidate =
        k == 1 ? name : parts.stem + "_" + std::to_string(k) + parts.ext;
    const std::string path = join_path(folder, candidate);
    auto facts = facts_of(path);
    // A missing name ends the search, while one of another size is passed over: with A.mov too
    // small, A_2.mov fitting and A_3.mov absent, A_2.mov is returned.
    if (!facts) break;
    if (facts->size != size) continue;
    auto digest = device_digest(path, nullptr, nullptr);
    if (!digest) {
      // An unreadable candidate is reported, but a later one may still match.
      errors.push_back(digest.error());
      continue;
    }
    const MhlHash* known = history.latest(candidate);
    // The history is asked by bare name because the candidates lie directly in `folder`. A match
    // here wins over an earlier candidate kept in `first`.
    if (known && *known->xxh3 == *digest) return Found{path, *digest};
    if (!first) first = Found{path, *digest};
  }
  return first;
}

std::string tr_outcome(const ObservedFile& f) {
  switch (f.outcome) {
    case FileOutcome::Copied:
      // A copied file with a message is still in place and verified; the message is a warning,
      // shown as such in the report.
      return f.message.empty() ? "Kopyalandı ve doğrulandı" : "Kopyalandı ve doğrulandı; " + f.message;
    case FileOutcome::Skipped: return "Zaten vardı, atlandı";
    case FileOutcome::Failed: return "Başarısız: " + f.message;
  }
  return "";
}

}  // namespace

TransferProof::TransferProof(std::string tool_version, Clock& clock)
    : tool_version_(std::move(tool_version)), clock_(clock) {}

void TransferProof::begin_assignment(size_t index) {
  std::lock_guard lock(mutex_);
  // Starting an index again drops whatever was recorded for it before.
  started_[index] = clock_.now();
  files_[index].clear();
}

void TransferProof::on_file(size_t assignment_index, const ObservedFile& file) {
  std::lock_guard lock(mutex_);
  // The time of arrival is kept because it becomes the hash date of a file whose digest came with
  // the report.
  files_[assignment_index].push_back({file, clock_.now()});
}

ProofOutput TransferProof::finish_assignment(size_t index, const std::string& card_name,
                                             const std::vector<std::string>& folders,
                                             const std::string& report_folder,
                                             const std::vector<std::string>& errors,
                                             bool cancelled) {
  std::vector<Seen> seen;
  std::chrono::system_clock::time_point started;
  {
    std::lock_guard lock(mutex_);
    // The records are moved out and both entries erased, so finishing the same index twice finds
    // nothing the second time.
    seen = std::move(files_[index]);
    files_.erase(index);
    // An assignment that was never begun starts now, which gives a duration near zero instead of
    // one counted from the epoch.
    started = started_.contains(index) ? started_[index] : clock_.now();
    started_.erase(index);
  }
  ProofOutput out;
  TransferReport report;
  report.title = "Aktarım Raporu";
  report.card_name = card_name;
  report.destinations = folders;
  report.started = started;
  report.tool = "Melvora " + tool_version_;
  // The card folder(s) the files came from.
  for (const Seen& s : seen) {
    if (s.file.sidecar) continue;
    const std::string parent = parent_of(s.file.source_path);
    if (report.source.find(parent) == std::string::npos)
      report.source += (report.source.empty() ? "" : ", ") + parent;
  }

  for (const std::string& folder : folders) {
    // These pointers refer into `seen`, which must not change until the folder loop is done.
    std::vector<const Seen*> here;
    for (const Seen& s : seen)
      // A failed file is listed only when its verified copy stayed in the folder.
      if (s.file.dest_folder == folder &&
          (s.file.outcome != FileOutcome::Failed || (!s.file.dest_path.empty() && s.file.digest)))
        here.push_back(&s);
    if (here.empty()) continue;
    auto history = read_mhl_history(folder);
    if (!history) {
      out.errors.push_back(history.error());
      // Without a readable history no generation is added to this folder, as known files could not
      // be told from new ones.
      continue;
    }
    MhlGeneration gen;
    gen.creator.tool_version = tool_version_;
    gen.creator.comment = "Karttan aktarım: " + card_name +
                          " (XXH3-64 kopyalanırken hesaplandı, hedeften yeniden okunarak doğrulandı)";
    gen.process = MhlProcess::Transfer;
    // The history's patterns come first and only absent defaults follow: a, b with defaults b, c
    // gives a, b, c.
    gen.ignore = history->ignore_patterns();
    for (const std::string& p : default_ignore_patterns())
      if (std::find(gen.ignore.begin(), gen.ignore.end(), p) == gen.ignore.end())
        gen.ignore.push_back(p);

    for (const Seen* s : here) {
      const ObservedFile& f = s->file;
      MhlHash h;
      h.hash_date = s->when;
      std::string path = f.dest_path;
      std::optional<uint64_t> digest = f.digest;
      if (f.outcome == FileOutcome::Skipped) {
        auto found = find_present_copy(folder, f.name, f.size, *history, out.errors);
        // The file gets no history entry then, but it keeps its row in the report.
        if (!found) continue;
        path = found->path;
        digest = found->digest;
        h.hash_date = clock_.now();
      } else if (!digest) {
        // Moved by renaming: no copy was read, so this is the first read of the bytes.
        auto d = device_digest(path, nullptr, nullptr);
        if (!d) {
          out.errors.push_back(d.error());
          continue;
        }
        digest = *d;
        h.hash_date = clock_.now();
      }
      // Size and time are taken from the file as it lies in the folder now, not from the camera's
      // listing.
      auto facts = facts_of(path);
      if (!facts) {
        out.errors.push_back("ASC MHL kaydı için dosya bulunamadı: " + path);
        continue;
      }
      // Entries are relative to the folder with forward slashes: /d/day1/A.mov under /d/day1
      // becomes A.mov.
      h.path = std::filesystem::path(path).lexically_relative(folder).generic_string();
      h.size = facts->size;
      h.mtime_s = facts->mtime_s;
      h.xxh3 = digest;
      const MhlHash* known = history->latest(h.path);
      // Say the history holds digest 10 for this path. A file now at 10 is Verified; at 20 it is
      // Failed if it was skipped, but Original if it was copied. A path without a record is
      // Original.
      h.action = !known ? MhlAction::Original
                 : *known->xxh3 == *digest ? MhlAction::Verified
                 // A copy seen again that no longer matches; a new copy under a reused name is
                 // new content.
                 : f.outcome == FileOutcome::Skipped ? MhlAction::Failed
                                                     : MhlAction::Original;
      // The failed entry still goes into the generation, so the history itself records the
      // mismatch.
      if (h.action == MhlAction::Failed)
        out.errors.push_back("Hedefteki dosya ASC MHL kaydından farklı: " + h.path);
      gen.hashes.push_back(std::move(h));
    }
    if (gen.hashes.empty()) continue;
    // Set after the hashing, so that the generation is not dated before the hashes it lists.
    gen.creator.creation_date = clock_.now();
    if (auto written = append_mhl_generation(folder, gen)) out.generations.push_back(*written);
    else out.errors.push_back(written.error());
  }

  for (const Seen& s : seen) {
    const ObservedFile& f = s.file;
    ReportRowKind kind = f.outcome == FileOutcome::Copied
                             ? (f.message.empty() ? ReportRowKind::Ok : ReportRowKind::Warning)
                         : f.outcome == FileOutcome::Skipped ? ReportRowKind::Skipped
                                                             : ReportRowKind::Failed;
    // The row shows the digest the engine reported; one computed above for a skipped or renamed
    // file goes into the history only.
    report.rows.push_back({f.name, f.size, f.digest, tr_outcome(f), kind, f.sidecar});
    // Copies with a warning count too, since their bytes were transferred and this total feeds the
    // throughput.
    if (f.outcome == FileOutcome::Copied) report.bytes_moved += f.size;
  }
  report.notes = errors;
  if (cancelled) report.notes.push_back("Aktarım kullanıcı tarafından iptal edildi.");
  for (const std::string& e : out.errors) report.notes.push_back(e);
  for (const std::string& g : out.generations)
    report.notes.push_back("ASC MHL nesli: " + g);
  // Taken after the histories, so the reported duration includes reading and writing them.
  report.finished = clock_.now();
  // A transfer that left nothing in the folder (all failed, or cancelled before the first file)
  // has nothing to prove; its errors are in the result.
  const bool delivered = std::any_of(seen.begin(), seen.end(), [](const Seen& s) {
    // A skipped file counts as delivered, and so does a failed one whose copy stayed in the
    // folder.
    return s.file.outcome != FileOutcome::Failed || !s.file.dest_path.empty();
  });
  if (!report_folder.empty() && delivered) {
    if (auto path = write_report(report_folder, kTransferReportPrefix, report))
      out.report_path = *path;
    else
      out.errors.push_back(path.error());
  }
  return out;
}

}  // namespace melvora::file_ops
