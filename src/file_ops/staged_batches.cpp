#include "file_ops/staged_batches.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "file_ops/copy_buffers.h"
#include "file_ops/owned_fd.h"

namespace melvora::file_ops {

struct PreReader::State {
  State(FileIo& io_, std::vector<const MediaFile*> files_) : io(io_), files(std::move(files_)) {}
  FileIo& io;
  std::vector<const MediaFile*> files;
  std::vector<std::optional<Result<uint64_t>>> results;
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;
};

PreReader::PreReader(FileIo& io, std::vector<const MediaFile*> files)
    : state_(std::make_unique<State>(io, std::move(files))) {
  State& st = *state_;
  st.results.resize(st.files.size());
  st.thread = std::thread([&st] {
    Buffer buf = aligned_buffer();
    for (size_t k = 0; k < st.files.size(); ++k) {
      {
        std::lock_guard lock(st.mutex);
        if (st.stop) return;
      }
      auto d = disk_digest(st.io, st.files[k]->path, st.files[k]->name, buf.get());
      {
        std::lock_guard lock(st.mutex);
        st.results[k] = std::move(d);
      }
      st.cv.notify_all();
    }
  });
}

PreReader::~PreReader() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->thread.join();
}

Result<uint64_t> PreReader::take(size_t k) {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->results[k].has_value(); });
  return *state_->results[k];
}

StagedCopy stage_copy(const CopyControl& ctl, const MediaFile& file, const std::string& temp,
                      bool verify_source, PreReader* pre_read, size_t pre_read_index) {
  FileIo& io = ctl.io;
  StagedCopy s;
  s.temp = temp;
  if (verify_source) {
    auto d = pre_read ? pre_read->take(pre_read_index) : disk_digest(io, file.path, file.name);
    if (!d) {
      s.error = d.error();
      return s;
    }
    s.first = *d;
  }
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
  for (StagedCopy* s : batch) {
    if (s->fd < 0) continue;
    int r = io.fsync(s->fd);
    const int closed = io.close(s->fd);
    s->fd = -1;
    if (r == 0) r = closed;
    s->sync_result = r;
  }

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
    return TransferOutcome{TransferKind::MovedByRename, "", dest_path};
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
  return verify_and_place(io, file, s.temp, dest_path, verify_source, s.first, s.output,
                          s.read_back);
}

}  // namespace melvora::file_ops
