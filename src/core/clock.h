#pragma once
// Time behind a seam so threads and time windows can be tested without real waiting.
#include <chrono>

namespace melvora {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;         // wall clock
  virtual std::chrono::steady_clock::time_point monotonic() = 0;  // never goes back
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic() override {
    return std::chrono::steady_clock::now();
  }
  void sleep_for(std::chrono::milliseconds d) override;
  static SystemClock& instance();
};

}  // namespace melvora
