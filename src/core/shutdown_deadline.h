#pragma once
// A limit on how long tearing down may take. Ending the services waits for commands still
// running (a streamed answer, a slow request); meanwhile the process keeps the application's bus
// name, so a new launch would hand over to an instance that is going away. Past the limit,
// `on_late` runs on the deadline's own thread (at exit: leave at once).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace melvora {

class ShutdownDeadline {
 public:
  ShutdownDeadline(std::chrono::milliseconds limit, std::function<void()> on_late)
      : thread_([this, limit, on_late = std::move(on_late)] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) on_late();
        }) {}
  // Tearing down ended in time: the deadline stops without acting.
  ~ShutdownDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }
  ShutdownDeadline(const ShutdownDeadline&) = delete;
  ShutdownDeadline& operator=(const ShutdownDeadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;  // last: it starts after the members it waits on exist
};

}  // namespace melvora
