#pragma once
// The ticker that refreshes the tray title once a second while a timer or pomodoro runs.
// A generation counter (behind its own mutex, with a condition variable) makes every restart
// end the older loop, so at most one loop stays alive.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace melvora::tray {

// How a loop waits for its next tick. The real one waits one second on the condition variable;
// tests grant ticks by hand.
class TickWaiter {
 public:
  virtual ~TickWaiter() = default;
  // Called with `lock` held on the ticker's mutex. Waits on `cv` until `stop()` holds or one tick
  // has passed; returns stop() at the end.
  virtual bool wait_tick(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         const std::function<bool()>& stop) = 0;
};

class SecondTickWaiter final : public TickWaiter {
 public:
  bool wait_tick(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 const std::function<bool()>& stop) override;
};

class TrayTicker {
 public:
  using Post = std::function<void(std::function<void()>)>;  // runs a job on the blocking pool

  // `active` tells whether anything still ticks; `refresh` composes and sets the title.
  TrayTicker(Post post, std::function<bool()> active, std::function<void()> refresh,
             std::shared_ptr<TickWaiter> waiter = std::make_shared<SecondTickWaiter>());
  ~TrayTicker();
  TrayTicker(const TrayTicker&) = delete;
  TrayTicker& operator=(const TrayTicker&) = delete;

  // Ends the running loop (if any) and starts a new one when something is active.
  void restart();

  // Ends the running loop for good: later restarts start nothing. The owner calls this before it
  // drains the pool the loop runs on.
  void stop();

  // Wakes every waiting loop so it re-checks its stop condition (used by hand-driven waiters).
  void wake_all();

  // Loops currently running (for tests and diagnostics).
  int live_loops() const { return shared_->live.load(); }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t generation = 0;
    bool stopped = false;
    std::atomic<int> live{0};
  };
  static void loop(Shared& shared, const std::function<bool()>& active,
                   const std::function<void()>& refresh, TickWaiter& waiter, uint64_t generation);

  Post post_;
  std::function<bool()> active_;
  std::function<void()> refresh_;
  std::shared_ptr<TickWaiter> waiter_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace melvora::tray
