#include "file_ops/media_transfer.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <thread>

#include "file_ops/content_digest.h"
#include "file_ops/copy_buffers.h"
#include "file_ops/destination_names.h"
#include "file_ops/path_parts.h"

namespace melvora::file_ops {

namespace {

std::string vanished_message(const std::string& name) {
  return "Kaynak dosya aktarım sırasında karttan kayboldu (" + name +
         "): doğrulanan kopya hedefte, kartta artık yok";
}

std::string changed_message(const std::string& name) {
  return "Kaynak dosya aktarım sırasında değişti (" + name +
         "): kopyası hedefe bırakılmadı, kaynak kartta korundu";
}

TransferOutcome failed(std::string message) {
  return TransferOutcome{TransferKind::Failed, std::move(message), "", {}, {}, 0, {}};
}

// Takes a placed copy back off its final name, but only the very file that was placed there.
void withdraw(FileIo& io, const TransferOutcome& placed) {
  FileStat now;
  if (io.lstat(placed.final_path, now) == 0 && same_file(now, placed.copy))
    io.unlink(placed.final_path);
}

}  // namespace

TransferOutcome verify_and_place(FileIo& io, const MediaFile& file, const std::string& temp,
                                 OwnedFd& held, const std::string& dest_path,
                                 const CopyOutput& copied,
                                 const std::optional<Result<uint64_t>>& read_back) {
  const uint64_t written = copied.digest;
  const std::string& name = file.name;
  auto discard = [&] {
    held.reset();
    io.unlink(temp);
  };
  FileStat st;
  const uint64_t actual = io.stat(temp, st) == 0 ? st.size : 0;
  if (actual != file.size) {
    discard();
    return failed("Dosya doğrulama hatası (" + name + "): beklenen " + std::to_string(file.size) +
                  " bayt, yazılan " + std::to_string(actual) + " bayt");
  }
  auto on_disk = read_back ? *read_back : disk_digest(io, temp, name);
  // The unverified copy is kept, but only under its hidden temporary name.
  if (!on_disk) return failed(on_disk.error());
  if (*on_disk != written) {
    discard();
    return failed("Bütünlük doğrulama hatası (" + name + "): yazılan " + hex16(written) +
                  ", diskte " + hex16(*on_disk) + " — kaynak korundu");
  }
  // A copy of content the card no longer holds must not take the clip's name: a later run would
  // take it for an earlier copy of the changed file. A vanished source leaves the copy as the
  // only one, so that is placed.
  FileStat src_now;
  const int src = io.stat(file.path, src_now);
  if (src != -ENOENT && (src < 0 || !same_file_version(copied.source, src_now))) {
    discard();
    return failed(changed_message(name));
  }
  const std::string folder = parent_of(dest_path);
  auto placed = place_file(io, temp, dest_path, folder, name);
  if (!placed) {
    discard();
    return failed(placed.error());
  }
  TransferOutcome out{TransferKind::Placed, "", *placed, copied.source, st, written, {}};
  held.reset();  // the lock was only needed while the copy had its hidden name
  return out;
}

TransferOutcome settle_source(FileIo& io, const MediaFile& file, TransferOutcome out,
                              bool keep_source, bool verify_source) {
  if (out.kind != TransferKind::Placed) return out;
  const std::string& name = file.name;
  auto vanished = [&] {
    out.kind = TransferKind::SourceVanished;
    out.message = vanished_message(name);
    return out;
  };
  auto fails = [&](std::string message) {
    withdraw(io, out);
    return failed(std::move(message));
  };
  // The card may hold the only copy: the new name is made durable before anything else, so
  // that the checks below are the last thing before the delete.
  if (!keep_source) parent_folder_sync(io, out.final_path);
  if (verify_source) {
    auto second = out.second_read ? *out.second_read : disk_digest(io, file.path, name);
    if (!second) {
      FileStat gone;
      if (io.stat(file.path, gone) == -ENOENT) return vanished();
      return fails(second.error());
    }
    if (*second != out.digest)
      return fails("Kaynak okuma tutarsız (" + name + "): iki okuma farklı sonuç verdi (" +
                   hex16(out.digest) + " ≠ " + hex16(*second) +
                   ") — kart/okuyucu hatası olabilir, kaynak korundu");
  }
  FileStat now;
  const int st = io.stat(file.path, now);
  if (st == -ENOENT) return vanished();
  // Bytes written after the copy read the file (a camera still flushing, another program) are
  // only on the card: it must stay, and the copy must not pass for complete.
  if (st < 0)
    return fails("Kaynak dosya denetlenemedi (" + name + "): " + error_text(st) +
                 " — kopyası hedefe bırakılmadı, kaynak kartta korundu");
  if (!same_file_version(out.source, now)) return fails(changed_message(name));
  if (keep_source) {
    out.kind = TransferKind::Transferred;
    return out;
  }
  const int r = io.unlink(file.path);
  if (r == -ENOENT) return vanished();
  if (r < 0) {
    out.kind = TransferKind::SourceRetained;
    out.message = "Hedefe doğrulanarak yazıldı ama kaynaktan silinemedi (" + name + "): " +
                  error_text(r) + " — kart yazma korumalı olabilir";
  } else {
    out.kind = TransferKind::Transferred;
  }
  return out;
}

TransferOutcome transfer_media_file(const CopyControl& ctl, const MediaFile& file,
                                    const std::string& dest_path, bool keep_source,
                                    bool verify_source, const ProgressHook& hook) {
  FileIo& io = ctl.io;
  const std::string& name = file.name;

  if (!keep_source && !verify_source && io.rename_noreplace(file.path, dest_path) == 0) {
    TransferOutcome out{TransferKind::MovedByRename, "", dest_path, {}, {}, 0, {}};
    io.stat(dest_path, out.copy);
    return out;
  }

  const std::string folder = parent_of(dest_path);
  const std::string temp = temporary_path(folder, file_name_of(dest_path));
  bool created = false;
  OwnedFd held(io, -1);
  auto copied = copy_with_digest(ctl, file.path, temp, name, file.size, hook, created, held);
  if (!copied) {
    held.reset();
    if (created) io.unlink(temp);
    return failed(copied.error());
  }
  return verify_and_place(io, file, temp, held, dest_path, *copied);
}

std::vector<TransferOutcome> transfer_media_files(const CopyControl& ctl, const MediaFile& file,
                                                  const std::vector<std::string>& dest_paths,
                                                  bool verify_source, const ProgressHook& hook) {
  (void)verify_source;  // the second read, when asked for, is settle_sources' step
  FileIo& io = ctl.io;
  const std::string& name = file.name;
  const size_t n = dest_paths.size();
  std::vector<TransferOutcome> outs(n);
  std::deque<OwnedFd> held;
  std::vector<CopyTarget> targets;
  for (const std::string& dest : dest_paths) {
    held.emplace_back(io, -1);
    targets.push_back(
        CopyTarget{temporary_path(parent_of(dest), file_name_of(dest)), false, &held.back(), {}});
  }
  auto copied = write_copies(ctl, file.path, targets, name, hook);
  std::vector<bool> live(n, false);
  for (size_t k = 0; k < n; ++k) {
    std::string error = copied ? targets[k].error : copied.error();
    if (error.empty()) {
      const int r = io.fsync(held[k].get());
      if (r < 0) error = "Disk senkronizasyon hatası (" + name + "): " + error_text(r);
    }
    if (!error.empty()) {
      held[k].reset();
      if (targets[k].created) io.unlink(targets[k].path);
      outs[k] = failed(std::move(error));
      continue;
    }
    live[k] = true;
  }
  if (std::find(live.begin(), live.end(), true) == live.end()) return outs;
  if (hook) hook(std::max(copied->bytes, file.size), true);
  // Each device reads its own copy back; the devices work at the same time.
  std::vector<std::optional<Result<uint64_t>>> read_backs(n);
  {
    std::vector<std::thread> readers;
    for (size_t k = 1; k < n; ++k)
      if (live[k])
        readers.emplace_back([&, k] {
          Buffer buf = aligned_buffer();
          read_backs[k] = disk_digest(io, targets[k].path, name, buf.get());
        });
    if (live[0]) read_backs[0] = disk_digest(io, targets[0].path, name);
    for (std::thread& t : readers) t.join();
  }
  for (size_t k = 0; k < n; ++k)
    if (live[k])
      outs[k] = verify_and_place(io, file, targets[k].path, held[k], dest_paths[k], *copied,
                                 read_backs[k]);
  return outs;
}

void settle_sources(FileIo& io, const MediaFile& file, std::vector<TransferOutcome>& outs,
                    bool keep_source, bool verify_source) {
  std::vector<size_t> placed;
  for (size_t k = 0; k < outs.size(); ++k)
    if (outs[k].kind == TransferKind::Placed) placed.push_back(k);
  if (placed.empty()) return;
  const bool may_remove = !keep_source && placed.size() == outs.size();
  // settle_source flushes the first copy's new name; the others are made durable here.
  if (may_remove)
    for (size_t k = 1; k < placed.size(); ++k) parent_folder_sync(io, outs[placed[k]].final_path);
  TransferOutcome& first = outs[placed.front()];
  for (size_t k : placed)
    if (!first.second_read && outs[k].second_read) first.second_read = outs[k].second_read;
  first = settle_source(io, file, std::move(first), !may_remove, verify_source);
  for (size_t k = 1; k < placed.size(); ++k) {
    TransferOutcome& other = outs[placed[k]];
    if (first.kind == TransferKind::Failed) {
      withdraw(io, other);
      other = failed(first.message);
    } else {
      other.kind = TransferKind::Transferred;
    }
  }
}

}  // namespace melvora::file_ops
