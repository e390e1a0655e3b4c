#include "host_rules/triggers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace melvora::composition {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Single-threaded virtual time: each sleep moves both clocks on; `wall_jumps` moves the wall
// clock by extra amounts during the given sleep (a suspend, or the user setting the clock).
class SteppingClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return wall_; }
  std::chrono::steady_clock::time_point monotonic() override { return mono_; }
  void sleep_for(milliseconds d) override {
    mono_ += d;
    wall_ += d;
    if (auto it = wall_jumps.find(sleeps_); it != wall_jumps.end()) wall_ += it->second;
    ++sleeps_;
    slept.push_back(d);
  }
  std::map<int, milliseconds> wall_jumps;  // by index of the sleep
  std::vector<milliseconds> slept;
  int sleeps() const { return sleeps_; }

 private:
  std::chrono::system_clock::time_point wall_{seconds(1'700'000'000)};
  std::chrono::steady_clock::time_point mono_{};
  int sleeps_ = 0;
};

struct TickSink final : EventSink {
  explicit TickSink(SteppingClock& c) : clock(c) {}
  void emit(std::string_view event, const Json& payload) override {
    events.emplace_back(std::string(event), clock.sleeps());
    payloads.push_back(payload);
  }
  SteppingClock& clock;
  std::vector<std::pair<std::string, int>> events;  // event, sleeps done before it
  std::vector<Json> payloads;
};

TEST(RunTrigger, SleepsItsPeriodBeforeEveryNullEmission) {
  SteppingClock clock;
  TickSink sink(clock);
  run_trigger(sink, clock, kTriggers[1], 3);
  EXPECT_EQ(clock.slept, (std::vector<milliseconds>(3, seconds(60))));
  ASSERT_EQ(sink.events.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sink.events[i], std::make_pair(std::string("trigger-pomodoro-sync"), i + 1));
    EXPECT_TRUE(sink.payloads[i].is_null());
  }
}

struct ResumeCase {
  const char* name;
  std::map<int, milliseconds> jumps;
  std::vector<int> expected_ticks;  // sleeps completed when "app-resumed" was emitted
};

TEST(ResumeDetector, EmitsOnceForEachForwardGapOverTwentySeconds) {
  const ResumeCase cases[] = {
      {"steady clock", {}, {}},
      {"suspended for a minute", {{3, seconds(60)}}, {4}},
      {"clock set back an hour", {{2, -hours(1)}}, {}},
      {"gap of exactly 20 s", {{1, seconds(15)}}, {}},
      {"gap just over 20 s", {{1, seconds(15) + milliseconds(1)}}, {2}},
      {"clock set forward a minute, twice", {{0, seconds(60)}, {5, seconds(60)}}, {1, 6}},
      {"back then forward: only the forward jump", {{1, -hours(1)}, {2, seconds(30)}}, {3}},
  };
  for (const auto& c : cases) {
    SteppingClock clock;
    clock.wall_jumps = c.jumps;
    TickSink sink(clock);
    run_resume_detector(sink, clock, 8);
    std::vector<int> ticks;
    for (const auto& [event, tick] : sink.events) {
      EXPECT_EQ(event, "app-resumed") << c.name;
      ticks.push_back(tick);
    }
    EXPECT_EQ(ticks, c.expected_ticks) << c.name;
    EXPECT_EQ(clock.slept, (std::vector<milliseconds>(8, seconds(5)))) << c.name;
  }
}

// Virtual time shared by several threads: sleepers park until the test advances time past
// their deadline, and the test waits until every woken thread has parked again.
class ManualClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return std::chrono::system_clock::time_point(seconds(1'700'000'000)) + t_;
  }
  std::chrono::steady_clock::time_point monotonic() override {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(t_);
  }
  void sleep_for(milliseconds d) override { sleep_unless_stopped(d, {}); }
  bool sleep_unless_stopped(milliseconds d, const std::stop_token& stop) override {
    std::unique_lock lock(mutex_);
    const auto deadline = t_ + d;
    deadlines_.insert(deadline);
    cv_.notify_all();
    const bool reached = cv_.wait(lock, stop, [&] { return t_ >= deadline; });
    deadlines_.erase(deadlines_.find(deadline));
    cv_.notify_all();
    return reached;
  }
  milliseconds elapsed() {
    std::lock_guard lock(mutex_);
    return t_;
  }
  // Moves time to `target` deadline by deadline, with `threads` sleepers in the game.
  void advance_to(milliseconds target, size_t threads) {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return deadlines_.size() == threads && *deadlines_.begin() > t_; });
      const auto next = *deadlines_.begin();
      if (next > target) {
        t_ = target;
        return;
      }
      t_ = next;
      cv_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  milliseconds t_{0};
  std::multiset<milliseconds> deadlines_;
};

struct TimedSink final : EventSink {
  explicit TimedSink(ManualClock& c) : clock(c) {}
  void emit(std::string_view event, const Json&) override {
    const auto at = std::chrono::duration_cast<seconds>(clock.elapsed()).count();
    std::lock_guard lock(mutex);
    events.insert({at, std::string(event)});
  }
  std::set<std::pair<long, std::string>> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  ManualClock& clock;
  std::mutex mutex;
  std::set<std::pair<long, std::string>> events;
};

TEST(TriggerThreads, TriggersFireOnTheirPeriodsFromStartUp) {
  ManualClock clock;
  TimedSink sink(clock);
  constexpr size_t kThreads = 5;
  {
    TriggerThreads threads(sink, clock);

    clock.advance_to(seconds(29), kThreads);
    EXPECT_TRUE(sink.take().empty());

    using E = std::set<std::pair<long, std::string>>;
    clock.advance_to(seconds(30), kThreads);
    EXPECT_EQ(sink.take(), (E{{30, "trigger-notification-poll"}, {30, "trigger-timer-sync"}}));
    clock.advance_to(seconds(60), kThreads);
    EXPECT_EQ(sink.take(), (E{{60, "trigger-notification-poll"},
                              {60, "trigger-pomodoro-sync"},
                              {60, "trigger-presence-heartbeat"},
                              {60, "trigger-timer-sync"}}));
    clock.advance_to(seconds(119), kThreads);
    EXPECT_EQ(sink.take(), (E{{90, "trigger-notification-poll"}, {90, "trigger-timer-sync"}}));
    clock.advance_to(seconds(120), kThreads);
    EXPECT_EQ(sink.take().size(), 4u);
    // The wall clock ran with virtual time throughout, so the resume detector stayed quiet.
  }
  // Destruction woke and joined every sleeper (else it would still wait for virtual time), and
  // nothing fired on the way out.
  EXPECT_TRUE(sink.take().empty());
}

TEST(TriggerThreads, DestructionWakesThreadsSleepingOnTheSystemClock) {
  // The periods are 5 to 60 s: a destructor that waited for the next tick would take that long.
  struct NullSink final : EventSink {
    void emit(std::string_view, const Json&) override { ++emitted; }
    std::atomic<int> emitted{0};
  } sink;
  const auto start = std::chrono::steady_clock::now();
  { TriggerThreads threads(sink, SystemClock::instance()); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(3));
  EXPECT_EQ(sink.emitted, 0);
}

}  // namespace
}  // namespace melvora::composition
