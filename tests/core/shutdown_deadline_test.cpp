/*
 * Checks that a ShutdownDeadline runs its callback only if it is still alive when its limit
 * passes, and that destroying it early does not wait for that limit.
 */
#include "core/shutdown_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace melvora {
namespace {

using namespace std::chrono_literals;

TEST(ShutdownDeadline, ActsOnlyWhenTearingDownOutlastsTheLimit) {
  struct Case {
    std::chrono::milliseconds limit;
    std::chrono::milliseconds teardown;
    bool late;
  };
  for (const Case& c : {Case{2000ms, 0ms, false}, Case{2000ms, 50ms, false}, Case{30ms, 400ms, true}}) {
    // Declared outside the scope so that it outlives the deadline whose callback writes it. With a
    // 30 ms limit and a 400 ms teardown it becomes true.
    std::atomic<bool> late{false};
    {
      ShutdownDeadline deadline(c.limit, [&] { late = true; });
      std::this_thread::sleep_for(c.teardown);
    }
    EXPECT_EQ(late.load(), c.late) << c.limit.count() << " ms limit, " << c.teardown.count() << " ms";
  }
}

TEST(ShutdownDeadline, AQuickTeardownDoesNotWaitForTheLimit) {
  const auto t0 = std::chrono::steady_clock::now();
  { ShutdownDeadline deadline(60s, [] {}); }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

}  // namespace
}  // namespace melvora
