#include "file_ops/media_transfer.h"

#include <cerrno>

#include "file_ops/content_digest.h"
#include "file_ops/destination_names.h"
#include "file_ops/path_parts.h"

namespace melvora::file_ops {

namespace {

std::string vanished_message(const std::string& name) {
  return "Kaynak dosya aktarım sırasında karttan kayboldu (" + name +
         "): doğrulanan kopya hedefte, kartta artık yok";
}

}  // namespace

TransferOutcome verify_and_place(FileIo& io, const MediaFile& file, const std::string& temp,
                                 const std::string& dest_path, bool verify_source, uint64_t first,
                                 const CopyOutput& copied,
                                 const std::optional<Result<uint64_t>>& read_back) {
  const uint64_t written = copied.digest;
  const std::string& name = file.name;
  auto failed = [](std::string message) {
    return TransferOutcome{TransferKind::Failed, std::move(message), ""};
  };
  auto discard = [&] { io.unlink(temp); };
  if (verify_source && first != written) {
    discard();
    return failed("Kaynak okuma tutarsız (" + name + "): iki okuma farklı sonuç verdi (" +
                  hex16(first) + " ≠ " + hex16(written) +
                  ") — kart/okuyucu hatası olabilir, kaynak korundu");
  }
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
  const std::string folder = parent_of(dest_path);
  auto placed = place_file(io, temp, dest_path, folder, name);
  if (!placed) {
    discard();
    return failed(placed.error());
  }
  return TransferOutcome{TransferKind::Placed, "", *placed, copied.source, written};
}

TransferOutcome settle_source(FileIo& io, const MediaFile& file, TransferOutcome out,
                              bool keep_source) {
  if (out.kind != TransferKind::Placed) return out;
  const std::string& name = file.name;
  FileStat now;
  const int st = io.stat(file.path, now);
  if (st == -ENOENT) {
    out.kind = TransferKind::SourceVanished;
    out.message = vanished_message(name);
    return out;
  }
  // Bytes written after the copy read the file (a camera still flushing, another program) are
  // only on the card: it must stay, and the copy must not pass for complete.
  if (st < 0 || !same_file_version(out.source, now)) {
    out.kind = TransferKind::Failed;
    out.message = st < 0 ? "Kaynak dosya denetlenemedi (" + name + "): " + error_text(st) +
                               " — doğrulanan kopya hedefte bırakıldı, kaynak korundu"
                         : "Kaynak dosya aktarım sırasında değişti (" + name +
                               "): doğrulanan kopya hedefte bırakıldı, kaynak korundu";
    return out;
  }
  if (keep_source) {
    out.kind = TransferKind::Transferred;
    return out;
  }
  parent_folder_sync(io, out.final_path);
  const int r = io.unlink(file.path);
  if (r == -ENOENT) {
    out.kind = TransferKind::SourceVanished;
    out.message = vanished_message(name);
  } else if (r < 0) {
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
  auto failed = [](std::string message) {
    return TransferOutcome{TransferKind::Failed, std::move(message), ""};
  };

  if (!keep_source && !verify_source && io.rename_noreplace(file.path, dest_path) == 0)
    return TransferOutcome{TransferKind::MovedByRename, "", dest_path};

  uint64_t first = 0;
  if (verify_source) {
    auto d = disk_digest(io, file.path, name);
    if (!d) return failed(d.error());
    first = *d;
  }

  const std::string folder = parent_of(dest_path);
  const std::string temp = temporary_path(folder, file_name_of(dest_path));
  bool created = false;
  auto discard = [&] {
    if (created) io.unlink(temp);
  };

  auto copied = copy_with_digest(ctl, file.path, temp, name, file.size, hook, created);
  if (!copied) {
    discard();
    return failed(copied.error());
  }
  return verify_and_place(io, file, temp, dest_path, verify_source, first, *copied);
}

}  // namespace melvora::file_ops
