/*
 * Copies are written to temporary names ahead of their turn, flushed together, read back on helper
 * threads, and at their turn either placed or thrown away. A StagedCopy carries the state from
 * step to step: the open descriptor, the recorded progress, any error and its slot in a shared
 * ReadBackJob. The order is stage_copies, flush_staged, finish_staged; discard_staged ends a copy
 * that finish_staged has not taken over. Descriptors are held as plain integers between the steps,
 * so one of those last two has to run for a copy that is still open.
 */
#include "file_ops/staged_batches.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "file_ops/copy_buffers.h"
#include "file_ops/owned_fd.h"

namespace melvora::file_ops {

std::vector<StagedCopy> stage_copies(const CopyControl& ctl, const MediaFile& file,
                                     const std::vector<std::string>& temps,
                                     const ProgressHook& live) {
  FileIo& io = ctl.io;
  std::vector<StagedCopy> staged(temps.size());
  std::deque<OwnedFd> outs;  // stays in place while targets point into it
  std::vector<CopyTarget> targets;
  for (const std::string& temp : temps) {
    outs.emplace_back(io, -1);
    targets.push_back(CopyTarget{temp, false, &outs.back(), {}});
  }
  std::vector<uint64_t> progress;
  // Recorded counts are copied into each StagedCopy below, so each destination replays the full
  // sequence at its own turn. With `live` nothing is recorded and the replay has nothing to
  // repeat.
  auto copied = write_copies(ctl, file.path, targets, file.name, [&](uint64_t bytes, bool) {
    if (live) live(bytes, false);
    else progress.push_back(bytes);
  });
  for (size_t k = 0; k < temps.size(); ++k) {
    StagedCopy& s = staged[k];
    s.temp = temps[k];
    s.progress = progress;
    // A failure of the whole copy overrides the per-target errors. With three temps, a failed call
    // gives all three the same text; after a successful call only the targets with their own error
    // fail.
    const std::string& error = copied ? targets[k].error : copied.error();
    if (!error.empty()) {
      // Nothing half-written is kept waiting for its turn.
      outs[k].reset();
      // Only a file this copy created is removed; a name that could not be created may belong to
      // something else.
      if (targets[k].created) io.unlink(temps[k]);
      s.error = error;
      // Cancellation is recognised by its exact text, so this string and the one write_copies
      // returns have to change together.
      s.cancel_seen = !copied && error == "İşlem iptal edildi";
      continue;
    }
    s.created = true;
    s.output = *copied;
    // From here no OwnedFd closes the descriptor; the StagedCopy owns it until it is placed or
    // discarded.
    s.fd = outs[k].release();
  }
  return staged;
}

StagedCopy stage_copy(const CopyControl& ctl, const MediaFile& file, const std::string& temp,
                      const ProgressHook& live) {
  return std::move(stage_copies(ctl, file, {temp}, live).front());
}

struct ReadBackJob::State {
  FileIo& io;
  std::vector<Item> items;
  std::vector<std::optional<Result<uint64_t>>> copies;
  std::vector<std::optional<Result<uint64_t>>> sources;
  // Neighbouring flags share a byte in vector<bool>, so even writes to different items need the
  // mutex.
  std::vector<bool> done;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::thread> threads;
};

ReadBackJob::ReadBackJob(FileIo& io, std::vector<Item> items)
    : state_(new State{io, std::move(items), {}, {}, {}, {}, {}, {}, {}, {}}) {
  // The result slots get their full size before a thread starts, because the threads index into
  // them and a later resize would move them.
  State& st = *state_;
  st.copies.resize(st.items.size());
  st.sources.resize(st.items.size());
  st.done.resize(st.items.size());
  // Two reads in flight keep the device busy while the caller writes.
  const size_t threads = std::min<size_t>(2, st.items.size());
  for (size_t t = 0; t < threads; ++t)
    st.threads.emplace_back([&st] {
      Buffer buf = aligned_buffer();
      // fetch_add gives an index to one thread only. With three items the threads take 0 and 1,
      // the first to finish takes 2, and the next indexes, 3 and 4, end both loops. A stop request
      // lets the current item finish.
      for (size_t k; !st.stop.load() && (k = st.next.fetch_add(1)) < st.items.size();) {
        const Item& item = st.items[k];
        auto copy = disk_digest(st.io, item.copy, item.name, buf.get());
        std::optional<Result<uint64_t>> source;
        if (!item.source.empty() && copy) source = disk_digest(st.io, item.source, item.name, buf.get());
        {
          std::lock_guard lock(st.mutex);
          st.copies[k] = std::move(copy);
          st.sources[k] = std::move(source);
          st.done[k] = true;
        }
        // Waiters for different items share this condition variable, so all are woken and recheck
        // their own flag.
        st.cv.notify_all();
      }
    });
}

// Items not yet started stay undone after a stop, so nobody may still be waiting on a digest when
// the job is destroyed.
ReadBackJob::~ReadBackJob() {
  state_->stop.store(true);
  for (auto& t : state_->threads) t.join();
}

Result<uint64_t> ReadBackJob::copy_digest(size_t k) {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->done[k]; });
  return *state_->copies[k];
}

std::optional<Result<uint64_t>> ReadBackJob::source_digest(size_t k) {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->done[k]; });
  return state_->sources[k];
}

// `batch`, `files` and `second_reads` are parallel: index k means the same file in all three.
void flush_staged(FileIo& io, const std::vector<StagedCopy*>& batch,
                  const std::vector<const MediaFile*>& files, const std::vector<bool>& second_reads) {
  // One flush covers the batch; each copy still learns of its own write-back errors.
  std::vector<int> fds;
  std::vector<StagedCopy*> open;
  for (StagedCopy* s : batch)
    if (s->fd >= 0) {
      // `fds` and `open` grow together, so results[k] belongs to open[k]. If the second of three
      // copies failed, results[1] is for batch[2].
      fds.push_back(s->fd);
      open.push_back(s);
    }
  std::vector<int> results;
  io.sync_together(fds, results);
  for (size_t k = 0; k < open.size(); ++k) open[k]->sync_result = results[k];

  std::vector<ReadBackJob::Item> items;
  std::vector<StagedCopy*> ready;
  for (size_t k = 0; k < batch.size(); ++k) {
    StagedCopy* s = batch[k];
    if (!s->created || !s->error.empty() || s->sync_result != 0) continue;
    items.push_back({s->temp, second_reads[k] ? files[k]->path : std::string(), files[k]->name});
    ready.push_back(s);
  }
  if (items.empty()) return;
  auto job = std::make_shared<ReadBackJob>(io, std::move(items));
  for (size_t k = 0; k < ready.size(); ++k) {
    ready[k]->read_back = job;
    // The index counts the job's items, not the batch, since failed copies were left out.
    ready[k]->read_back_index = k;
  }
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
  // If the original can be renamed into place, the staged copy is not needed. A failed rename, for
  // example across file systems, falls through to the staged copy.
  if (!keep_source && !verify_source && io.rename_noreplace(file.path, dest_path) == 0) {
    discard_staged(io, s);
    TransferOutcome out{TransferKind::MovedByRename, "", dest_path, {}, {}, 0, {}};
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
    return TransferOutcome{TransferKind::Failed, std::move(error), "", {}, {}, 0, {}};
  }
  if (hook) hook(std::max(s.output.bytes, file.size), true);
  s.created = false;  // from here the checks decide what becomes of the copy
  // Leaving -1 behind keeps a later discard_staged from closing the descriptor a second time.
  OwnedFd held(io, std::exchange(s.fd, -1));
  std::optional<Result<uint64_t>> read_back;
  if (s.read_back) read_back = s.read_back->copy_digest(s.read_back_index);
  TransferOutcome out = verify_and_place(io, file, s.temp, held, dest_path, s.output, read_back);
  if (s.read_back) out.second_read = s.read_back->source_digest(s.read_back_index);
  return out;
}

}  // namespace melvora::file_ops
