/*
 * Starts posted jobs in FIFO order on a fixed set of workers sharing one queue, mutex and
 * condition variable; shutdown refuses new jobs, lets queued ones finish and joins the workers.
 */
#include "bridge/thread_pool.h"

#include <pthread.h>

namespace melvora {

ThreadPool::ThreadPool(std::string name, size_t threads) {
  for (size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this] { run(); });
    // Linux allows 15 characters plus the terminator and rejects longer names.
    pthread_setname_np(workers_.back().native_handle(), name.substr(0, 15).c_str());
  }
}

ThreadPool::~ThreadPool() { shutdown(); }

// Must not be called from a job of this pool, since a worker can't join itself.
void ThreadPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
}

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void ThreadPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Testing the queue rather than stopping_ lets jobs posted before shutdown still run.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace melvora
