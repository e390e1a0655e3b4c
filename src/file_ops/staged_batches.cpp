#include "file_ops/staged_batches.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "file_ops/copy_buffers.h"
#include "file_ops/owned_fd.h"

namespace melvora::file_ops {

StagedCopy stage_copy(const CopyControl& ctl, const MediaFile& file, const std::string& temp) {
  FileIo& io = ctl.io;
  StagedCopy s;
  s.temp = temp;
  OwnedFd out(io, -1);
  auto copied = write_copy(ctl, file.path, temp, file.name,
                           [&](uint64_t bytes, bool) { s.progress.push_back(bytes); }, s.created, out);
  if (!copied) {
    // Nothing half-written is kept waiting for its turn.
    out.reset();
    if (s.created) io.unlink(temp);
    s.created = false;
    s.error = copied.error();
    s.cancel_seen = s.error == "İşlem iptal edildi";
    return s;
  }
  s.output = *copied;
  s.fd = out.release();
  return s;
}

void flush_staged(FileIo& io, const std::vector<StagedCopy*>& batch,
                  const std::vector<std::string>& names) {
  // Write-back of every copy is started first, so one journal commit covers the batch; each
  // copy is still fsynced on its own so that its own errors reach it.
  for (StagedCopy* s : batch)
    if (s->fd >= 0) io.start_writeback(s->fd, 0, 0, false);
  for (StagedCopy* s : batch)
    if (s->fd >= 0) s->sync_result = io.fsync(s->fd);

  std::vector<size_t> ready;
  for (size_t k = 0; k < batch.size(); ++k)
    if (batch[k]->created && batch[k]->error.empty() && batch[k]->sync_result == 0) ready.push_back(k);
  std::atomic<size_t> next{0};
  auto work = [&](std::byte* buf) {
    for (size_t n; (n = next.fetch_add(1)) < ready.size();) {
      const size_t k = ready[n];
      batch[k]->read_back = disk_digest(io, batch[k]->temp, names[k], buf);
    }
  };
  if (ready.size() < 2) {
    work(buffer_pool()[kReadBackSlot].get());
    return;
  }
  // Two reads in flight keep the device busy; the helper brings its own buffer.
  Buffer helper_buf = aligned_buffer();
  std::thread helper(work, helper_buf.get());
  try {
    work(buffer_pool()[kReadBackSlot].get());
  } catch (...) {
    next.store(ready.size());
    helper.join();
    throw;
  }
  helper.join();
}

void discard_staged(FileIo& io, StagedCopy& s) {
  if (s.fd >= 0) io.close(s.fd);
  s.fd = -1;
  if (s.created) io.unlink(s.temp);
  s.created = false;
}

TransferOutcome finish_staged(FileIo& io, const MediaFile& file, StagedCopy& s,
                              const std::string& dest_path, bool keep_source, bool verify_source,
                              const ProgressHook& hook) {
  if (!keep_source && !verify_source && io.rename_noreplace(file.path, dest_path) == 0) {
    discard_staged(io, s);
    TransferOutcome out{TransferKind::MovedByRename, "", dest_path, {}, {}, 0};
    io.stat(dest_path, out.copy);
    return out;
  }
  for (uint64_t bytes : s.progress)
    if (hook) hook(bytes, false);
  std::string error = s.error;
  if (error.empty() && s.sync_result < 0)
    error = "Disk senkronizasyon hatası (" + file.name + "): " + error_text(s.sync_result);
  if (!error.empty()) {
    discard_staged(io, s);
    return TransferOutcome{TransferKind::Failed, std::move(error), ""};
  }
  if (hook) hook(std::max(s.output.bytes, file.size), true);
  s.created = false;  // from here the checks decide what becomes of the copy
  OwnedFd held(io, std::exchange(s.fd, -1));
  return verify_and_place(io, file, s.temp, held, dest_path, s.output, s.read_back);
}

}  // namespace melvora::file_ops
