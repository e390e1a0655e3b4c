#pragma once
// Time behind a seam so threads and time windows can be tested without real waiting.
#include <chrono>
#include <stop_token>

namespace melvora {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;         // wall clock
  virtual std::chrono::steady_clock::time_point monotonic() = 0;  // never goes back
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
  // Like sleep_for, but a stop request ends the wait early; answers false when stopped, so
  // that an owner can join its thread at once. Clocks that can not be woken just sleep.
  virtual bool sleep_unless_stopped(std::chrono::milliseconds d, const std::stop_token& stop) {
    sleep_for(d);
    return !stop.stop_requested();
  }
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic() override {
    return std::chrono::steady_clock::now();
  }
  void sleep_for(std::chrono::milliseconds d) override;
  bool sleep_unless_stopped(std::chrono::milliseconds d, const std::stop_token& stop) override;
  static SystemClock& instance();
};

}  // namespace melvora
