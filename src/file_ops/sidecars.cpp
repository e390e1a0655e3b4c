/*
 * Finds the small companion files that lie beside media files, decides which media file each
 * belongs to, and copies them along. An index groups the companions by folder and lowered stem; a
 * media file's own lowered stem is then ranked against those keys, with rival media files in the
 * same folder taken into account. Each one won is placed from a copy staged ahead or copied
 * afresh, then noted in a removal list, while its source stays where it is. The caller ends by
 * passing that list either to the function that takes the copies back or to the one that deletes
 * the sources. A set of handled paths, carried from call to call, keeps a companion from being
 * taken twice.
 */
#include "file_ops/sidecars.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "core/glib_handles.h"
#include "core/utf8.h"
#include "file_ops/content_digest.h"
#include "file_ops/copy_buffers.h"
#include "file_ops/destination_names.h"
#include "file_ops/owned_fd.h"
#include "file_ops/path_parts.h"

namespace melvora::file_ops {

namespace {

// Folder keys go through this both when the tables are built and when they are searched, so a
// folder name with invalid bytes still finds its own entry.
std::string text(std::string_view bytes) { return utf8_lossy(bytes); }

// The stem as the standard library's path rules see it (".x" is all stem, "a." is "a").
std::string stem_of(const std::string& file_name) {
  return std::filesystem::path(file_name).stem().string();
}

}  // namespace

// Expects the extension without its dot. Lowering is ASCII only, so the user's locale can't change
// which files count.
bool is_sidecar_extension(std::string_view ext) {
  static constexpr std::array<std::string_view, 9> kSet = {"xml", "xmp", "thm", "lrf", "cpi",
                                                          "srt", "smi", "ppn", "bim"};
  std::string lower(ext);
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  return std::find(kSet.begin(), kSet.end(), lower) != kSet.end();
}

std::string lower_text(std::string_view bytes) {
  // g_utf8_strdown needs valid UTF-8, so broken bytes are replaced first. Media and sidecar stems
  // both pass through here, which makes "C0001" and "c0001" the same key.
  const std::string valid = utf8_lossy(bytes);
  const auto lowered =
      glib::GCharPtr::adopt(g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())));
  return std::string(lowered.get());
}

// Lower is stronger, except that 0 means no match. For the media key "c0001", the key "c0001"
// ranks 1 and "c0001m01" ranks 2. Both arguments must already be lowered, as the comparison is by
// exact bytes.
int sidecar_match_rank(std::string_view media_key, std::string_view key) {
  if (key == media_key) return 1;
  if (key.size() > media_key.size() && key.starts_with(media_key)) {
    const char next = key[media_key.size()];
    // A digit right after the media key means a longer number, thus another clip: "c00012" must
    // not go to "c0001".
    if (next < '0' || next > '9') return 2;
  }
  const size_t a = media_key.find('_');
  const size_t b = key.find('_');
  if (a != std::string_view::npos && b != std::string_view::npos) {
    // Compares what follows the first "_" in each key, so "a_0012" and "b_0012" rank 3. An empty
    // rest is refused, or "a_" and "b_" would match on nothing.
    const std::string_view ra = media_key.substr(a + 1), rb = key.substr(b + 1);
    if (!ra.empty() && ra == rb) return 3;
  }
  return 0;
}

bool sidecar_key_matches(std::string_view media_key, std::string_view key) {
  return sidecar_match_rank(media_key, key) != 0;
}

// Ranges are inclusive indices into `all_files` and may overlap: with {0,2} and {2,4}, file 2
// belongs to assignments 0 and 1. A file in no range is still recorded, with an empty assignment
// list, because it can contest a sidecar too.
SidecarOwners::SidecarOwners(const std::vector<MediaFile>& all_files,
                             const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  for (size_t k = 0; k < all_files.size(); ++k) {
    const std::string folder = parent_of(all_files[k].path);
    if (folder.empty()) continue;
    Media m;
    m.key = lower_text(stem_of(file_name_of(all_files[k].path)));
    for (size_t a = 0; a < ranges.size(); ++a)
      if (ranges[a].first <= k && k <= ranges[a].second) m.assignments.push_back(a);
    by_folder_[text(folder)].push_back(std::move(m));
  }
}

// Weighs one media file's match against every media file recorded for the folder. If "c0001" and
// "c0001m01" are both media files, the sidecar key "c0001m01" ranks 2 for the first and 1 for the
// second, so the first gets None.
SidecarOwners::Claim SidecarOwners::claim(const std::string& folder, std::string_view media_key,
                                          std::string_view sidecar_key, size_t assignment) const {
  const int own = sidecar_match_rank(media_key, sidecar_key);
  if (own == 0) return Claim::None;
  auto found = by_folder_.find(folder);
  // No media file is recorded for this folder, so there is no rival to weigh.
  if (found == by_folder_.end()) return Claim::Sole;
  int best = own;
  // Rank 0 has to be skipped here: taken as a number it would beat every real match.
  for (const Media& m : found->second)
    if (const int r = sidecar_match_rank(m.key, sidecar_key); r != 0 && r < best) best = r;
  if (best < own) return Claim::None;  // another file matches it more strongly
  // A file listed in several assignments (copied to several customers) takes its sidecars to
  // each; only a strongest match outside this assignment makes the sidecar contested.
  for (const Media& m : found->second) {
    if (sidecar_match_rank(m.key, sidecar_key) != best) continue;
    // An unassigned file has an empty list and so always lands here when it ties. Ties within one
    // assignment pass, and the first media file processed takes the sidecar.
    if (std::find(m.assignments.begin(), m.assignments.end(), assignment) == m.assignments.end())
      return Claim::Contested;
  }
  return Claim::Sole;
}

SidecarIndex build_sidecar_index(const std::vector<const MediaFile*>& files) {
  namespace fs = std::filesystem;
  SidecarIndex index;
  std::unordered_set<std::string> visited;
  for (const MediaFile* file : files) {
    const std::string folder = parent_of(file->path);
    if (folder.empty()) continue;
    const std::string key = text(folder);
    // Many media files share a folder; it is listed only for the first of them, even when that
    // listing failed.
    if (!visited.insert(key).second) continue;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // An unreadable folder gets no entry, which later lookups treat as having no sidecars.
    if (ec) continue;
    auto& by_stem = index[key];
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string entry = it->path().filename().string();
      if (entry.starts_with(".") && is_valid_utf8(entry)) continue;
      std::error_code sec;
      if (!fs::is_regular_file(it->path(), sec)) continue;
      const fs::path ext = it->path().extension();
      if (ext.empty() || ext == ".") continue;
      const std::string ext_text = ext.string().substr(1);
      if (!is_valid_utf8(ext_text) || !is_sidecar_extension(ext_text)) continue;
      // The key is lowered text for matching, while the stored path keeps the name's original
      // bytes for opening. "C0001.XML" and "c0001.thm" both end up under "c0001".
      by_stem[lower_text(stem_of(entry))].push_back(join_path(folder, entry));
    }
  }
  return index;
}

namespace {

// Copies one sidecar under a hidden name, flushes, reads it back and puts it in place.
Result<std::string> copy_sidecar(const CopyControl& ctl, const std::string& source,
                                 const std::string& dest, const std::string& display,
                                 uint64_t& verified_digest) {
  FileIo& io = ctl.io;
  const int in_fd = io.open_read(source);
  if (in_fd < 0) return fail("Sidecar okunamadı (" + display + "): " + error_text(in_fd));
  OwnedFd in(io, in_fd);
  const std::string folder = parent_of(dest);
  const std::string temp = temporary_path(folder, file_name_of(dest));
  const int out_fd = io.create_exclusive(temp, 0666);
  if (out_fd < 0) return fail("Sidecar oluşturulamadı (" + display + "): " + error_text(out_fd));
  OwnedFd out(io, out_fd);
  // For failures once the hidden file exists: closes it, then deletes it, so no partial copy stays
  // in the destination folder.
  auto failed = [&](std::string message) -> Result<std::string> {
    out.reset();
    io.unlink(temp);
    return fail(std::move(message));
  };

  std::byte* buf = buffer_pool()[0].get();
  Digest digest;
  uint64_t written = 0;
  if (ctl.cancel.load(std::memory_order_relaxed)) return failed("İşlem iptal edildi");
  for (;;) {
    ssize_t n = io.read(in_fd, buf, kChunkSize);
    if (n < 0) return failed("Sidecar okuma hatası (" + display + "): " + error_text(static_cast<int>(n)));
    if (n == 0) break;
    ssize_t w = write_all(io, out_fd, buf, static_cast<size_t>(n));
    if (w < 0) return failed("Sidecar yazılamadı (" + display + "): " + error_text(static_cast<int>(w)));
    digest.update(buf, static_cast<size_t>(n));
    written += static_cast<uint64_t>(n);
    // Checked after each chunk, so a cancel waits for at most one more read and write.
    if (ctl.cancel.load(std::memory_order_relaxed)) return failed("İşlem iptal edildi");
  }
  int r = io.fsync(out_fd);
  // A failing close counts like a failing flush, since a write error may only surface there. After
  // it the descriptor is given up, so `failed` doesn't close it twice.
  if (r == 0) r = out.reset();
  if (r < 0) return failed("Sidecar senkronizasyon hatası (" + display + "): " + error_text(r));
  FileStat st;
  const uint64_t size = io.stat(temp, st) == 0 ? st.size : 0;
  auto on_disk = disk_digest(io, temp, display);
  if (!on_disk) return failed(on_disk.error());
  // The digest was taken from the bytes as they were read from the source; the second one comes
  // from reading the finished file back. Only when both size and digest agree does the copy get
  // its final name.
  if (size != written || *on_disk != digest.value())
    return failed("Sidecar doğrulama hatası (" + display + ")");
  auto placed = place_file(io, temp, dest, folder, display);
  if (!placed) {
    io.unlink(temp);
    return fail("Sidecar oluşturulamadı (" + display + "): " +
                placed.error().substr(placed.error().find("): ") + 3));
  }
  // Set on success only, so the caller's value stays untouched on every failure.
  verified_digest = digest.value();
  return *placed;
}

// A sidecar copied ahead, when it can be placed as it is: the place it got, else nothing.
std::optional<std::string> place_staged(FileIo& io, const std::string& source, StagedCopy& s,
                                        const std::string& dest, const std::string& display) {
  // Any doubt about the staged copy answers nothing rather than an error, and the caller then
  // makes a fresh copy.
  if (!s.created || !s.error.empty() || s.sync_result != 0 || !s.read_back) return std::nullopt;
  auto on_disk = s.read_back->copy_digest(s.read_back_index);
  // Beyond the digest, the copy must still have its full size and the source must be the version
  // that was read; a sidecar rewritten since staging is not placed from the old bytes.
  FileStat copy, now;
  if (!on_disk || *on_disk != s.output.digest || io.stat(s.temp, copy) != 0 ||
      copy.size != s.output.bytes || io.stat(source, now) != 0 ||
      !same_file_version(s.output.source, now))
    return std::nullopt;
  auto placed = place_file(io, s.temp, dest, parent_of(dest), display);
  if (!placed) return std::nullopt;
  // The hidden name is gone after the move, so the entry must stop claiming it before
  // discard_staged sees it.
  s.created = false;
  return *placed;
}

SidecarOwners::Claim claim_of(const SidecarScope& scope, const std::string& folder_text,
                              const std::string& media_key, const std::string& key) {
  // Without an owners table rivals are not weighed: any match will do, and the first media file to
  // ask gets the sidecar.
  if (!scope.owners)
    return sidecar_key_matches(media_key, key) ? SidecarOwners::Claim::Sole : SidecarOwners::Claim::None;
  return scope.owners->claim(folder_text, media_key, key, scope.assignment);
}

}  // namespace

// Answers what transfer_sidecars would take for this media file by the same claim rules, but
// changes nothing: contested sidecars are left out silently and `handled` is only read.
std::vector<std::string> claimed_sidecars(const std::string& media_path, const SidecarIndex& index,
                                          const std::unordered_set<std::string>& handled,
                                          const SidecarScope& scope) {
  std::vector<std::string> out;
  const std::string folder = parent_of(media_path);
  if (folder.empty()) return out;
  const std::string folder_text = text(folder);
  auto found = index.find(folder_text);
  if (found == index.end()) return out;
  const std::string media_key = lower_text(stem_of(file_name_of(media_path)));
  for (const auto& [key, paths] : found->second) {
    if (claim_of(scope, folder_text, media_key, key) != SidecarOwners::Claim::Sole) continue;
    for (const std::string& path : paths)
      if (!handled.contains(path) && !file_name_of(path).empty()) out.push_back(path);
  }
  return out;
}

// Works through the sidecars this media file may claim, one at a time; a failure is recorded and
// the loop goes on to the next. No source is deleted here.
void transfer_sidecars(const CopyControl& ctl, const std::string& media_path,
                       const std::string& dest_folder, const SidecarIndex& index,
                       std::unordered_set<std::string>& handled, SidecarLists lists,
                       std::vector<SidecarRemoval>& removals, const SidecarScope& scope) {
  FileIo& io = ctl.io;
  const std::string folder = parent_of(media_path);
  if (folder.empty()) return;
  const std::string folder_text = text(folder);
  auto found = index.find(folder_text);
  if (found == index.end()) return;
  const std::string media_key = lower_text(stem_of(file_name_of(media_path)));

  for (const auto& [key, paths] : found->second) {
    const SidecarOwners::Claim claim = claim_of(scope, folder_text, media_key, key);
    if (claim == SidecarOwners::Claim::None) continue;
    for (const std::string& path : paths) {
      if (handled.contains(path)) continue;
      const std::string file_name = file_name_of(path);
      const std::string display = text(file_name);
      auto observe = [&](FileOutcome outcome, std::string dest, std::optional<uint64_t> digest,
                         uint64_t size, std::string message) {
        if (!lists.observed) return;
        lists.observed->push_back({display, path, dest_folder, std::move(dest), size, digest,
                                   outcome, std::move(message), true});
      };
      if (claim == SidecarOwners::Claim::Contested) {
        // Reported once per assignment; the card keeps it for the user to sort out.
        handled.insert(path);
        lists.errors.push_back("Sidecar aktarılmadı (" + display +
                               "): başka bir atamadaki ya da atanmamış bir dosyayla da aynı "
                               "ölçüde eşleşiyor, kartta bırakıldı");
        continue;
      }
      // The path is deliberately not added to `handled`, so another media file that also matches
      // this sidecar can still try it.
      auto record_failure = [&](std::string message) {
        observe(FileOutcome::Failed, "", std::nullopt, 0, message);
        if (!display.empty()) lists.sidecar_failed.push_back(display);
        lists.errors.push_back(std::move(message));
      };
      if (ctl.cancel.load(std::memory_order_relaxed)) {
        record_failure("İşlem iptal edildi");
        continue;
      }
      if (file_name.empty()) {
        record_failure("Sidecar dosya adı okunamadı");
        continue;
      }
      FileStat st;
      const uint64_t size = io.stat(path, st) == 0 ? st.size : 0;
      // A sidecar already at the destination is reported as skipped and marked handled, but gets
      // no removal entry, so its source stays on the card.
      if (already_present(io, dest_folder, file_name, size, path, scope.prove_by_digest)) {
        observe(FileOutcome::Skipped, "", std::nullopt, size, "");
        handled.insert(path);
        continue;
      }
      // Always copied, never renamed: a sidecar leaves the card only after its media file did.
      const std::string dest = unique_destination(io, dest_folder, file_name);
      uint64_t digest = 0;
      std::optional<std::string> ahead;
      if (scope.staged) {
        if (auto it = scope.staged->find(path); it != scope.staged->end()) {
          // Read before placing, because the entry is erased below whether or not the staged copy
          // could be used.
          const uint64_t staged_digest = it->second.output.digest;
          ahead = place_staged(io, path, it->second, dest, display);
          if (ahead) digest = staged_digest;  // matched its read-back in place_staged
          discard_staged(io, it->second);
          scope.staged->erase(it);
        }
      }
      auto copied =
          ahead ? Result<std::string>(*ahead) : copy_sidecar(ctl, path, dest, display, digest);
      if (!copied) {
        record_failure(copied.error());
        continue;
      }
      observe(FileOutcome::Copied, *copied, digest, size, "");
      // Remembers source and copy together, so that a later step can undo the copy or delete the
      // source.
      removals.push_back({path, *copied, display});
      handled.insert(path);
    }
  }
}

// Takes back copies already placed. Erasing the sources from `handled` makes them eligible again,
// so a later matching media file or another attempt can copy them.
void remove_sidecar_copies(FileIo& io, const std::vector<SidecarRemoval>& copies,
                           std::unordered_set<std::string>& handled) {
  for (const SidecarRemoval& s : copies) {
    io.unlink(s.copy);
    handled.erase(s.source);
  }
}

// The counterpart that finishes a move. A source that can't be deleted is reported and the rest
// still go ahead.
void remove_sidecar_sources(FileIo& io, const std::vector<SidecarRemoval>& removals,
                            SidecarLists lists) {
  for (const SidecarRemoval& s : removals) {
    // The card may hold the only copy: make the new name durable before removing it there.
    parent_folder_sync(io, s.copy);
    const int r = io.unlink(s.source);
    // A source that is already gone is the wanted end state, so ENOENT is not reported as a
    // retained file.
    if (r < 0 && r != -ENOENT) {
      lists.source_retained_files.push_back(s.display);
      lists.errors.push_back("Sidecar hedefe yazıldı ama kaynaktan silinemedi (" + s.display +
                             "): " + error_text(r));
    }
  }
}

}  // namespace melvora::file_ops
