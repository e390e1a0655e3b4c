#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "test_support.h"
#include "tray/tray_presenter.h"
#include "tray/tray_ticker.h"

namespace melvora::tray {
namespace {

using testing::eventually;
using testing::JobThreads;
using testing::ManualClock;
using testing::ManualTickWaiter;

struct RecordingView final : TrayView {
  std::mutex mutex;
  std::vector<std::string> titles;
  std::vector<bool> icons;
  void set_title(const std::string& title) override {
    std::lock_guard lock(mutex);
    titles.push_back(title);
  }
  void set_icon_dark(bool dark) override {
    std::lock_guard lock(mutex);
    icons.push_back(dark);
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return titles.size();
  }
  std::string last() {
    std::lock_guard lock(mutex);
    return titles.empty() ? "<none>" : titles.back();
  }
};

// Threads first, so they are joined after the presenter's loops have ended.
struct Fixture {
  JobThreads jobs;
  ManualClock clock{1'700'000'000'000};
  std::shared_ptr<ManualTickWaiter> waiter = std::make_shared<ManualTickWaiter>();
  RecordingView view;
  TrayPresenter presenter{clock, jobs.poster(), waiter};
  Fixture() { presenter.attach(&view); }
  ~Fixture() {
    presenter.set_timer_state(false, 0);
    presenter.set_pomodoro_state(false, 0, 0, 0);
    presenter.restart_ticker();
    EXPECT_TRUE(eventually([&] { return presenter.ticker().live_loops() == 0; }));
  }
  // Waits until the one loop sits in its wait, then lets a second pass.
  void tick() {
    ASSERT_TRUE(eventually([&] { return waiter->waiting() == 1; }));
    waiter->advance(presenter.ticker());
  }
};

TEST(TrayTicker, RestartsLeaveOneLoopThatTicksOncePerSecond) {
  Fixture f;
  f.presenter.set_timer_state(true, 1);
  for (int i = 0; i < 6; ++i) f.presenter.restart_ticker();
  EXPECT_EQ(f.jobs.posted(), 6);
  ASSERT_TRUE(eventually([&] { return f.presenter.ticker().live_loops() == 1; }))
      << f.presenter.ticker().live_loops() << " loops alive";
  // Every loop refreshed once on start; the five superseded ones then ended.
  ASSERT_TRUE(eventually([&] { return f.view.count() == 6; }));

  // The survivor refreshes once per tick, the blinking marker following the clock.
  const size_t before = f.view.count();
  f.clock.set_ms(1'700'000'001'000);
  f.tick();
  ASSERT_TRUE(eventually([&] { return f.view.count() == before + 1; }));
  EXPECT_EQ(f.view.last(), "\xE2\xAD\x95");
  f.clock.set_ms(1'700'000'002'000);
  f.tick();
  ASSERT_TRUE(eventually([&] { return f.view.count() == before + 2; }));
  EXPECT_EQ(f.view.last(), "\xF0\x9F\x94\xB4");
  EXPECT_EQ(f.presenter.ticker().live_loops(), 1);
}

TEST(TrayTicker, StoppingEndsTheLoopAndLeavesTheCount) {
  Fixture f;
  f.presenter.set_unread_count(4);
  f.presenter.set_pomodoro_state(true, 1'700'000'000'000 - 60'000, 25, 5);
  f.presenter.restart_ticker();
  f.presenter.refresh_title();
  ASSERT_TRUE(eventually([&] { return f.view.count() >= 2; }));
  EXPECT_EQ(f.view.last(), "4  \xC2\xB7  Odak 24:00");

  // What the pomodoro event handler does when it stops: store, restart, refresh.
  f.presenter.set_pomodoro_state(false, 0, 25, 5);
  f.presenter.restart_ticker();
  f.presenter.refresh_title();
  ASSERT_TRUE(eventually([&] { return f.presenter.ticker().live_loops() == 0; }));
  EXPECT_EQ(f.view.last(), "4");
  EXPECT_EQ(f.jobs.posted(), 1) << "stopping must not start a loop";
}

TEST(TrayTicker, StopEndsTheLoopForGoodWhileATimerStillRuns) {
  Fixture f;
  f.presenter.set_timer_state(true, 1);
  f.presenter.restart_ticker();
  ASSERT_TRUE(eventually([&] { return f.presenter.ticker().live_loops() == 1; }));
  // The owner stops the ticker before draining the pool: the loop must end although the timer
  // still runs, and an event arriving afterwards must not start another one.
  f.presenter.stop_ticker();
  ASSERT_TRUE(eventually([&] { return f.presenter.ticker().live_loops() == 0; }));
  f.presenter.restart_ticker();
  EXPECT_EQ(f.jobs.posted(), 1);
  EXPECT_EQ(f.presenter.ticker().live_loops(), 0);
}

TEST(TrayTicker, LoopEndsByItselfWhenNothingIsActiveAnyMore) {
  Fixture f;
  f.presenter.set_timer_state(true, 1);
  f.presenter.restart_ticker();
  ASSERT_TRUE(eventually([&] { return f.view.count() == 1; }));
  f.presenter.set_timer_state(false, 0);  // no restart: the loop notices at its next tick
  f.tick();
  ASSERT_TRUE(eventually([&] { return f.presenter.ticker().live_loops() == 0; }));
  EXPECT_EQ(f.view.count(), 2u) << "one last refresh before the loop ends";
  EXPECT_EQ(f.view.last(), "");
}

TEST(TrayTicker, NothingTicksWithoutAnActiveTimerOrPomodoro) {
  Fixture f;
  struct Case {
    bool running;
    int64_t start;
    uint64_t work, brk;
  } const cases[] = {{true, 0, 25, 5}, {true, 1000, 0, 0}, {false, 1000, 25, 5}};
  for (const Case& c : cases) {
    f.presenter.set_pomodoro_state(c.running, c.start, c.work, c.brk);
    f.presenter.restart_ticker();
  }
  EXPECT_EQ(f.jobs.posted(), 0);
  EXPECT_EQ(f.presenter.ticker().live_loops(), 0);
}

TEST(TrayTicker, IconAndTitleAreSilentWithoutATray) {
  JobThreads jobs;
  ManualClock clock{0};
  TrayPresenter presenter{clock, jobs.poster(), std::make_shared<ManualTickWaiter>()};
  presenter.set_unread_count(9);
  presenter.refresh_title();  // no view attached: nothing to crash into
  presenter.set_icon_dark(true);
  EXPECT_EQ(presenter.current_title(), "9");

  RecordingView view;
  presenter.attach(&view);
  presenter.set_icon_dark(true);
  presenter.set_icon_dark(false);
  EXPECT_EQ(view.icons, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace melvora::tray
