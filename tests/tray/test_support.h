#pragma once
// Small doubles shared by the tray tests: a hand-set clock, a job runner that joins its threads,
// a recording TrayActions and a hand-driven tick waiter.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "tray/tray_actions.h"
#include "tray/tray_ticker.h"

namespace melvora::tray::testing {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t now_ms) : now_ms_(now_ms) {}
  void set_ms(int64_t ms) { now_ms_ = ms; }
  std::chrono::system_clock::time_point now() override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms_.load()));
  }
  std::chrono::steady_clock::time_point monotonic() override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms_.load()));
  }
  void sleep_for(std::chrono::milliseconds d) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
  }
  std::vector<std::chrono::milliseconds> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::atomic<int64_t> now_ms_;
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

// Runs each job on its own thread; joins them all on destruction.
class JobThreads {
 public:
  ~JobThreads() {
    for (auto& t : threads_) t.join();
  }
  std::function<void(std::function<void()>)> poster() {
    return [this](std::function<void()> job) {
      std::lock_guard lock(mutex_);
      ++posted_;
      threads_.emplace_back(std::move(job));
    };
  }
  int posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  int posted_ = 0;
  std::vector<std::thread> threads_;
};

// Keeps jobs until the test runs them, so interleavings are chosen by the test.
class HeldJobs {
 public:
  std::function<void(std::function<void()>)> poster() {
    return [this](std::function<void()> job) { jobs_.push_back(std::move(job)); };
  }
  size_t size() const { return jobs_.size(); }
  void run(size_t i) { jobs_.at(i)(); }

 private:
  std::vector<std::function<void()>> jobs_;
};

// Every waiting loop wakes once per advance().
class ManualTickWaiter final : public TickWaiter {
 public:
  bool wait_tick(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 const std::function<bool()>& stop) override {
    const uint64_t seen = epoch_.load();
    waiting_.fetch_add(1);
    cv.wait(lock, [&] { return stop() || epoch_.load() != seen; });
    waiting_.fetch_sub(1);
    return stop();
  }
  // Loops blocked in wait_tick; a tick only reaches loops that are already waiting.
  int waiting() const { return waiting_.load(); }
  void advance(TrayTicker& ticker) {
    epoch_.fetch_add(1);
    ticker.wake_all();
  }

 private:
  std::atomic<uint64_t> epoch_{0};
  std::atomic<int> waiting_{0};
};

// Polls `done` until it holds or a generous deadline passes (waits for other threads, never
// for a fixed time).
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

struct RecordingActions final : TrayActions {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::optional<PopupAnchor>> anchors;
  int exit_code = -1;

  void record(std::string call, std::optional<PopupAnchor> anchor = std::nullopt) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    anchors.push_back(anchor);
  }
  void bring_main_forward() override { record("bring_main_forward"); }
  void show_notifications_popup(std::optional<PopupAnchor> anchor) override {
    record("show_popup", anchor);
  }
  void toggle_notifications_popup(std::optional<PopupAnchor> anchor) override {
    record("toggle_popup", anchor);
  }
  void hide_notifications_popup() override { record("hide_popup"); }
  void emit(std::string_view event, const Json& payload) override {
    record("emit " + std::string(event) + " " + payload.dump());
  }
  void exit(int code) override {
    exit_code = code;
    record("exit " + std::to_string(code));
  }
};

}  // namespace melvora::tray::testing
