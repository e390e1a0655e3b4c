#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_support.h"
#include "tray/tray_clicks.h"

namespace melvora::tray {
namespace {

using testing::HeldJobs;
using testing::ManualClock;
using testing::RecordingActions;

struct Fixture {
  ManualClock clock{1'000'000};
  HeldJobs jobs;
  RecordingActions actions;
  TrayClicks clicks{clock, jobs.poster(), actions};
  const PopupAnchor icon{1800, 1050, 24, 30, false};
  void click_at(int64_t ms) {
    clock.set_ms(ms);
    clicks.on_left_release(icon);
  }
};

TEST(TrayClicks, SingleClickTogglesThePopupAfterTheGracePeriod) {
  Fixture f;
  f.click_at(1'000'000);
  ASSERT_EQ(f.jobs.size(), 1u);
  EXPECT_TRUE(f.actions.calls.empty()) << "nothing happens before the grace period";
  f.jobs.run(0);
  EXPECT_EQ(f.clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300)});
  ASSERT_EQ(f.actions.calls, std::vector<std::string>{"toggle_popup"});
  ASSERT_TRUE(f.actions.anchors[0].has_value());
  EXPECT_EQ(f.actions.anchors[0]->x, 1800);
  EXPECT_FALSE(f.actions.anchors[0]->physical);

  // A later single click toggles again (the application hides the popup when it is visible).
  f.click_at(1'005'000);
  f.jobs.run(1);
  EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"toggle_popup", "toggle_popup"}));
}

TEST(TrayClicks, TwoClicksWithinTheWindowBringTheMainWindowInstead) {
  Fixture f;
  f.click_at(1'000'000);
  f.click_at(1'000'200);
  EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"hide_popup", "bring_main_forward"}));
  f.jobs.run(0);  // the first click's delayed job finds its record cleared
  EXPECT_EQ(f.actions.calls.size(), 2u);
  EXPECT_EQ(f.jobs.size(), 1u);
}

TEST(TrayClicks, ClicksFurtherApartAreTwoSingleClicks) {
  Fixture f;
  f.click_at(1'000'000);
  f.click_at(1'000'300);  // 300 ms is already outside the window
  ASSERT_EQ(f.jobs.size(), 2u);
  f.jobs.run(0);  // replaced by the second click: does nothing
  EXPECT_TRUE(f.actions.calls.empty());
  f.jobs.run(1);
  EXPECT_EQ(f.actions.calls, std::vector<std::string>{"toggle_popup"});
}

TEST(TrayClicks, ReportedDoubleClickSwallowsItsTrailingClick) {
  Fixture f;
  f.click_at(1'000'000);
  f.clock.set_ms(1'000'150);
  f.clicks.on_double_click();
  f.click_at(1'000'250);  // the release that ends the double click
  EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"hide_popup", "bring_main_forward"}));
  f.jobs.run(0);
  EXPECT_EQ(f.jobs.size(), 1u) << "the trailing click schedules nothing";
  EXPECT_EQ(f.actions.calls.size(), 2u);

  f.click_at(1'000'700);  // afterwards clicks count again
  f.jobs.run(1);
  EXPECT_EQ(f.actions.calls.back(), "toggle_popup");
}

}  // namespace
}  // namespace melvora::tray
