/*
 * Checks against real time that the system clock's sleep returns true after its full length and
 * false, early, when a stop is requested.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace melvora {
namespace {

using namespace std::chrono_literals;

TEST(SystemClock, AStopRequestEndsALongSleepAtOnce) {
  std::stop_source stop;
  bool completed = true;
  const auto start = std::chrono::steady_clock::now();
  std::thread sleeper([&] { completed = SystemClock::instance().sleep_unless_stopped(1h, stop.get_token()); });
  std::this_thread::sleep_for(20ms);
  stop.request_stop();
  // The join also makes it safe to read completed, which the other thread writes without a lock.
  sleeper.join();
  EXPECT_FALSE(completed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(SystemClock, ASleepWithoutStopRunsItsLength) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SystemClock::instance().sleep_unless_stopped(30ms, std::stop_token()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

}  // namespace
}  // namespace melvora
