#include "core/clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace melvora {

void SystemClock::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

bool SystemClock::sleep_unless_stopped(std::chrono::milliseconds d, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // Nothing else notifies: the wait ends at the deadline or on the stop request.
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace melvora
