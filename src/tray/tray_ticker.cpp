#include "tray/tray_ticker.h"

#include <chrono>

namespace melvora::tray {

bool SecondTickWaiter::wait_tick(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                 const std::function<bool()>& stop) {
  return cv.wait_for(lock, std::chrono::seconds(1), stop);
}

TrayTicker::TrayTicker(Post post, std::function<bool()> active, std::function<void()> refresh,
                       std::shared_ptr<TickWaiter> waiter)
    : post_(std::move(post)),
      active_(std::move(active)),
      refresh_(std::move(refresh)),
      waiter_(std::move(waiter)),
      shared_(std::make_shared<Shared>()) {}

TrayTicker::~TrayTicker() {
  // Only tests destroy a ticker: end any loop so it does not outlive what it refreshes.
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->generation;
  }
  shared_->cv.notify_all();
}

void TrayTicker::restart() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return;
    generation = ++shared_->generation;
  }
  shared_->cv.notify_all();
  if (!active_()) return;
  shared_->live.fetch_add(1);
  // The job owns copies of what it uses, so it never reaches back into this object.
  post_([shared = shared_, active = active_, refresh = refresh_, waiter = waiter_, generation] {
    loop(*shared, active, refresh, *waiter, generation);
  });
}

void TrayTicker::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    ++shared_->generation;
  }
  shared_->cv.notify_all();
}

void TrayTicker::wake_all() {
  { std::lock_guard lock(shared_->mutex); }
  shared_->cv.notify_all();
}

void TrayTicker::loop(Shared& shared, const std::function<bool()>& active,
                      const std::function<void()>& refresh, TickWaiter& waiter,
                      uint64_t generation) {
  for (;;) {
    refresh();
    if (!active()) break;
    std::unique_lock lock(shared.mutex);
    const bool superseded =
        waiter.wait_tick(lock, shared.cv, [&] { return shared.generation != generation; });
    if (superseded) break;
  }
  shared.live.fetch_sub(1);
}

}  // namespace melvora::tray
