/*
 * Compares a delivered folder with its recorded ASC MHL history. A call enters through
 * DeliveryVerifier::verify, which holds the busy flag and turns progress into events.
 * verify_delivery then reads the history, walks the folder for unlisted files, and hashes the
 * listed ones one after another through device_digest. Each outcome goes three ways: into the
 * DeliveryCheck, as a row of the report and, for a file that was hashed, as an entry of the new
 * generation. The generation is appended before the report is written, because the report names
 * it, and success is decided last, because a failure to write either one counts.
 */
#include "file_ops/delivery_verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "file_ops/content_digest.h"
#include "file_ops/file_io.h"
#include "file_ops/path_parts.h"
#include "file_ops/transfer_report.h"

namespace melvora::file_ops {

namespace {

namespace fs = std::filesystem;
constexpr size_t kChunk = size_t{1} << 20;

// Every regular file below `root` that the patterns keep, as relative paths.
void walk(const std::string& root, const std::string& rel, const std::vector<std::string>& ignore,
          std::vector<std::string>& out) {
  // Recursion passes only the relative path down, so `out` holds names such as "A/B/clip.mov" that
  // compare directly with the paths listed in the history. symlink_status does not follow links: a
  // link is neither a folder nor a regular file here, so it is not collected and a link to a
  // parent folder cannot cause endless recursion. An ignored folder is not entered at all.
  std::error_code ec;
  const std::string dir = rel.empty() ? root : join_path(root, rel);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string child = rel.empty() ? name : rel + "/" + name;
    std::error_code tec;
    const auto status = it->symlink_status(tec);
    if (tec) continue;
    if (fs::is_directory(status)) {
      if (!mhl_ignored(ignore, child, true)) walk(root, child, ignore, out);
    } else if (fs::is_regular_file(status)) {
      if (!mhl_ignored(ignore, child, false)) out.push_back(child);
    }
  }
}

// Whole seconds; the fraction is dropped. A failed stat gives nullopt, and the hash entry then
// goes without a time instead of failing the check.
std::optional<int64_t> mtime_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

}  // namespace

void to_json(Json& j, const VerifyProgress& p) {
  j = Json{{"file_index", p.file_index},   {"total_files", p.total_files},
           {"file_name", p.file_name},     {"bytes_done", p.bytes_done},
           {"total_bytes", p.total_bytes}, {"percent", p.percent},
           {"done", p.done}};
}

void to_json(Json& j, const DeliveryCheck& c) {
  j = Json{{"success", c.success},
           {"cancelled", c.cancelled},
           {"folder", c.folder},
           {"verified_files", c.verified_files},
           {"missing_files", c.missing_files},
           {"changed_files", c.changed_files},
           {"new_files", c.new_files},
           {"errors", c.errors},
           {"generation_path", c.generation_path},
           {"report_path", c.report_path}};
}

// The digest is built chunk by chunk, so memory use stays at one buffer whatever the file size. An
// open or read error and a cancellation come back as the same kind of failure, so a caller that
// must tell them apart has to look at its cancel flag, as verify_delivery does.
Result<uint64_t> device_digest(const std::string& path, const std::atomic<bool>* cancel,
                               const std::function<void(uint64_t)>& on_bytes) {
  const std::string name = file_name_of(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Doğrulama okuma hatası (" + name + "): " + error_text(errno));
  // Closes the descriptor on every way out, including the early returns for cancellation and read
  // errors.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Only clean pages can be dropped; the file is not ours to sync, so a dirty cache stays.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // On the heap because 1 MiB is a lot for a worker thread's stack.
  auto buffer = std::make_unique<std::byte[]>(kChunk);
  Digest digest;
  uint64_t total = 0;
  while (true) {
    // Checked before every read, so a request to cancel waits for one chunk at most, not for the
    // whole file. A null `cancel` means the read cannot be cancelled.
    if (cancel && cancel->load(std::memory_order_relaxed)) return fail("İşlem iptal edildi");
    const ssize_t n = ::read(fd, buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("Doğrulama okuma hatası (" + name + "): " + error_text(errno));
    if (n == 0) break;
    digest.update(buffer.get(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
    // Receives the running total for this file, not the size of the chunk: 1 MiB, 2 MiB and so on
    // for full reads.
    if (on_bytes) on_bytes(total);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return digest.value();
}

Result<DeliveryCheck> verify_delivery(const std::string& folder, const std::atomic<bool>& cancel,
                                      const VerifyProgressSink& progress, const MhlCreator& creator,
                                      Clock& clock) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec))
    return fail("Teslimat klasörü bulunamadı: " + folder);
  // An unreadable history and an empty one are separate failures. Both return before anything is
  // written to the folder.
  auto history = read_mhl_history(folder);
  if (!history) return fail(history.error());
  if (history->empty()) return fail("Bu klasörde ASC MHL geçmişi yok: " + folder);

  const auto started = clock.now();
  DeliveryCheck check;
  check.folder = folder;
  // Problems in the chain of generations do not stop the check. They are kept as errors, so
  // success stays false even if every file matches.
  for (std::string& p : check_mhl_chain(folder, *history)) check.errors.push_back(std::move(p));

  const std::vector<std::string> listed = history->listed_paths();
  const std::vector<std::string> ignore = history->ignore_patterns();
  std::vector<std::string> present;
  walk(folder, "", ignore, present);
  // Directory order is arbitrary; sorting gives the new files the same order in each run.
  std::sort(present.begin(), present.end());
  const std::set<std::string> listed_set(listed.begin(), listed.end());
  for (const std::string& p : present)
    if (!listed_set.contains(p)) check.new_files.push_back(p);

  // What is to be read, for the progress figures.
  struct Item {
    std::string rel;
    uint64_t size;
  };
  std::vector<Item> items;
  uint64_t total_bytes = 0;
  for (const std::string& rel : listed) {
    struct stat st {};
    // stat follows links, unlike walk, so a listed name that is now a link to a regular file
    // counts as present. A listed name that has become a folder counts as missing.
    if (::stat(join_path(folder, rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      check.missing_files.push_back(rel);
      continue;
    }
    items.push_back({rel, static_cast<uint64_t>(st.st_size)});
    total_bytes += static_cast<uint64_t>(st.st_size);
  }

  VerifyProgress p;
  p.total_files = items.size();
  p.total_bytes = total_bytes;
  uint64_t done_before = 0;
  auto last_emit = clock.monotonic();
  // Sends at most one event per 150 ms unless forced. The percentage counts bytes over all files:
  // with 4 MiB in total, 1 MiB done before and 1 MiB read of the current file, it is 50. A total
  // of zero bytes gives 100 and avoids dividing by zero.
  auto emit = [&](bool force) {
    const auto now = clock.monotonic();
    if (!force && now - last_emit < std::chrono::milliseconds(150)) return;
    last_emit = now;
    p.percent = total_bytes == 0 ? 100.0
                                 : static_cast<double>(p.bytes_done) / static_cast<double>(total_bytes) * 100.0;
    if (progress) progress(p);
  };

  TransferReport report;
  report.title = "Teslimat Doğrulama Raporu";
  report.card_name = file_name_of(fs::path(folder).lexically_normal().string());
  report.source = folder;
  report.destinations = {folder};
  report.tool = creator.tool + " " + creator.tool_version;

  MhlGeneration gen;
  gen.creator = creator;
  gen.process = MhlProcess::InPlace;
  // Carries the patterns over into the new generation, the same ones that walk applied above.
  gen.ignore = ignore;

  for (size_t k = 0; k < items.size(); ++k) {
    const Item& item = items[k];
    p.file_index = k;
    p.file_name = item.rel;
    p.bytes_done = done_before;
    emit(k == 0);
    const std::string path = join_path(folder, item.rel);
    auto digest = device_digest(path, &cancel, [&](uint64_t bytes) {
      p.bytes_done = done_before + bytes;
      emit(false);
    });
    // Asks the flag, not the digest, so a cancellation is not recorded as an unreadable file. A
    // digest that finished just as the flag was set is dropped too.
    if (cancel.load(std::memory_order_relaxed)) {
      check.cancelled = true;
      break;
    }
    // Advanced before the error branch, so an unreadable file still counts in the progress and the
    // following files start from the right offset.
    done_before += item.size;
    const MhlHash* known = history->latest(item.rel);
    // An unreadable file gets a report row and an error but no entry in the generation, since
    // there is no digest to record.
    if (!digest) {
      check.errors.push_back(digest.error());
      report.rows.push_back({item.rel, item.size, std::nullopt, "Okunamadı: " + digest.error(),
                             ReportRowKind::Failed, false});
      continue;
    }
    MhlHash h;
    h.path = item.rel;
    h.size = item.size;
    h.mtime_s = mtime_of(path);
    // The digest just computed is recorded even when it differs from the known one; the action
    // tells the two cases apart.
    h.xxh3 = *digest;
    h.hash_date = clock.now();
    if (!known) {
      // Listed only with hash formats we do not compute: recorded as a first xxh3.
      h.action = MhlAction::Original;
      ++check.verified_files;
      report.rows.push_back({item.rel, item.size, *digest, "Kayıtlı XXH3 yok; ilk özet kaydedildi",
                             ReportRowKind::Warning, false});
    } else if (*known->xxh3 == *digest && known->size == item.size) {
      h.action = MhlAction::Verified;
      ++check.verified_files;
      report.rows.push_back({item.rel, item.size, *digest, "Doğrulandı", ReportRowKind::Ok, false});
    } else {
      h.action = MhlAction::Failed;
      check.changed_files.push_back(item.rel);
      report.rows.push_back({item.rel, item.size, *digest,
                             "Değişmiş: kayıtlı " + hex16(*known->xxh3) + ", " +
                                 std::to_string(known->size) + " bayt",
                             ReportRowKind::Failed, false});
    }
    gen.hashes.push_back(std::move(h));
  }

  // The last file's index, with zero for an empty list, where size() - 1 would wrap around.
  p.file_index = items.empty() ? 0 : items.size() - 1;
  p.file_name = "Tamamlandı";
  p.bytes_done = done_before;
  p.done = true;
  p.percent = 100.0;
  // Sent without regard to the 150 ms limit and also after a cancellation, so a listener gets an
  // event with `done` set either way.
  if (progress) progress(p);
  if (check.cancelled) return check;

  for (const std::string& m : check.missing_files)
    report.rows.push_back({m, 0, std::nullopt, "Eksik: geçmişte kayıtlı ama klasörde yok",
                           ReportRowKind::Failed, false});
  for (const std::string& n : check.new_files) {
    struct stat st {};
    // New files are measured for the report but not hashed, and they are not entered in the
    // generation. A failed stat shows as size 0.
    const uint64_t size = ::stat(join_path(folder, n).c_str(), &st) == 0 ? st.st_size : 0;
    report.rows.push_back({n, size, std::nullopt, "Yeni: geçmişte kaydı yok", ReportRowKind::Warning,
                           false});
  }

  gen.creator.creation_date = clock.now();
  gen.creator.comment = "Teslimat doğrulaması: " + std::to_string(check.verified_files) +
                        " doğrulandı, " + std::to_string(check.changed_files.size()) +
                        " değişmiş, " + std::to_string(check.missing_files.size()) + " eksik, " +
                        std::to_string(check.new_files.size()) + " yeni dosya";
  if (auto path = append_mhl_generation(folder, gen)) check.generation_path = *path;
  else check.errors.push_back(path.error());

  report.started = started;
  report.finished = clock.now();
  report.bytes_moved = done_before;
  // Copied after the append, so a failure there appears in the report. A failure to write the
  // report itself can only reach check.errors.
  report.notes = check.errors;
  if (!check.generation_path.empty())
    report.notes.push_back("ASC MHL nesli eklendi: " + file_name_of(check.generation_path));
  if (auto path = write_report(folder, kVerifyReportPrefix, report)) check.report_path = *path;
  else check.errors.push_back(path.error());

  check.success = check.missing_files.empty() && check.changed_files.empty() &&
                  check.new_files.empty() && check.errors.empty();
  return check;
}

Result<DeliveryCheck> DeliveryVerifier::verify(EventSink& sink, const std::string& folder) {
  // exchange sets the flag and tells whether it was set already, so two threads cannot both get
  // through. A refused call returns before `release` exists and therefore leaves the running
  // check's flag alone.
  if (busy_.exchange(true)) return fail(ErrorCode::Busy, "Başka bir doğrulama zaten devam ediyor");
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  } release{busy_};
  // Clears a cancel left over from an idle period. It must come after the busy test, or a refused
  // second call would wipe out a cancel meant for the running check.
  cancel_.store(false, std::memory_order_relaxed);
  MhlCreator creator;
  creator.tool_version = tool_version_;
  return verify_delivery(folder, cancel_,
                         [&sink](const VerifyProgress& p) {
                           try {
                             sink.emit(kVerifyProgressEvent, Json(p));
                           } catch (...) {
                             // An event that cannot be sent never stops the check.
                           }
                         },
                         creator, clock_);
}

}  // namespace melvora::file_ops
