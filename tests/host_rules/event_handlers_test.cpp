/*
 * Checks the path from an event's JSON text to its effects on the tray, the launcher badge, the
 * windows and the deep link inbox. Payloads are first tried against the decoders alone, then
 * passed to the handlers, whose calls are logged as text by the recording doubles below. Comparing
 * whole logs checks the order of calls as well as their values, and an empty log shows that a bad
 * payload had no effect. The last test registers the handlers by event name and calls them through
 * that table.
 */
#include "host_rules/event_handlers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace melvora::composition {
namespace {

using deep_link_inbox::DeepLinkInbox;

// Records every call in order, as text.
struct RecordingTray final : TrayDisplay {
  void set_unread_count(uint64_t count) override { calls.push_back("unread " + std::to_string(count)); }
  void set_timer_state(bool running, int64_t started) override {
    // A bool prints as 1 or 0, so "timer 1 0" means running with a start time of zero.
    calls.push_back("timer " + std::to_string(running) + " " + std::to_string(started));
  }
  void set_pomodoro_state(bool running, int64_t started, uint64_t work, uint64_t brk) override {
    calls.push_back("pomodoro " + std::to_string(running) + " " + std::to_string(started) + " " +
                    std::to_string(work) + " " + std::to_string(brk));
  }
  void restart_ticker() override { calls.push_back("ticker"); }
  void refresh_title() override { calls.push_back("title"); }
  // The dark theme takes the white icon and the light theme the black one.
  void set_icon_dark(bool dark) override { calls.push_back(dark ? "icon white" : "icon black"); }
  std::vector<std::string> calls;
};

struct RecordingBadge final : LauncherBadge {
  void set_count(std::optional<uint64_t> count) override {
    // Removing the badge is logged as "badge none", which keeps it apart from showing a zero.
    calls.push_back(count ? "badge " + std::to_string(*count) : "badge none");
  }
  std::vector<std::string> calls;
};

// Stands in for the application with at most one window, "main". With has_main set to false,
// bringing it forward is still logged but reports failure, which lets a test see what a handler
// does next.
struct FakeApp final : AppHandle {
  bool has_main = true;
  std::vector<std::string> calls;
  void emit(std::string_view event, const Json& payload) override {
    // The payload is logged as JSON, so a string keeps its quotes in the expected text.
    calls.push_back("emit " + std::string(event) + " " + payload.dump());
  }
  bool bring_forward(const std::string& label) override {
    calls.push_back("forward " + label);
    return has_main && label == "main";
  }
  bool window_exists(const std::string& label) override { return has_main && label == "main"; }
  // Runs the function at once, so its effects are in the log before the handler under test
  // returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
  void exit(int) override { calls.push_back("exit"); }
};

using Strings = std::vector<std::string>;

TEST(DecodePayloads, BadgeRules) {
  // A payload is an object with named fields or an array with the fields by position, so [4] means
  // a count of 4. The count must be an unsigned 64-bit integer: 18446744073709551615 is the
  // largest accepted, and one more is refused, not rounded or wrapped. A repeated count is refused
  // even when both values agree.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {R"({"count": 3})", 3},
      {R"({"count": 0})", 0},
      {R"({"count": 18446744073709551615})", UINT64_MAX},
      {R"([4])", 4},
      {R"({"count": 2, "extra": [1, {"count": "x"}]})", 2},  // extra keys ignored, nested too
      {R"({"count": 1, "x": 1, "x": 2})", 1},               // an ignored key may repeat
      {R"({"count": -1})", std::nullopt},
      {R"({"count": "3"})", std::nullopt},
      {R"({"count": 3.0})", std::nullopt},
      {R"({"count": 18446744073709551616})", std::nullopt},
      {R"({"count": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"count": 1, "count": 2})", std::nullopt},
      {R"({"count": 1, "count": 1})", std::nullopt},
      {R"([4, 5])", std::nullopt},
      {R"([])", std::nullopt},
      {R"(3)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"({"count": 3)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    // Reduces the result to its count, so a payload that must not decode compares equal to an
    // empty optional.
    auto got = decode_badge_payload(json);
    EXPECT_EQ(got ? std::optional<uint64_t>(got->count) : std::nullopt, expected) << json;
  }
}

TEST(DecodePayloads, TimerPomoThemeNavRules) {
  // Each entry: does the payload decode?
  const std::pair<const char*, bool> timer[] = {
      {R"({"active": true, "startedAtMs": 1700000000000, "taskTitle": "Çekim"})", true},
      {R"({"active": true, "startedAtMs": null, "taskTitle": null})", true},
      {R"({"active": false})", true},
      {R"([true, 123, null])", true},
      {R"({"active": true, "startedAtMs": -5})", true},
      {R"({"active": "yes"})", false},
      {R"({"active": true, "taskTitle": 5})", false},
      {R"({"active": true, "startedAtMs": 1.5})", false},
      {R"({"active": true, "startedAtMs": 9223372036854775808})", false},
      {R"({"active": true, "startedAtMs": 1, "startedAtMs": 2})", false},
      {R"([true])", false},
      {R"({"startedAtMs": 1})", false},
  };
  for (const auto& [json, ok] : timer) EXPECT_EQ(decode_timer_payload(json).has_value(), ok) << json;

  // Both lengths are required and cannot be negative; only the start time may be left out. In an
  // array its place must then hold null: [true, null, 25, 5] decodes, [true, 25, 5] is one element
  // short.
  const std::pair<const char*, bool> pomo[] = {
      {R"({"running": true, "startedAtMs": 1, "workMin": 25, "breakMin": 5})", true},
      {R"({"running": false, "workMin": 0, "breakMin": 0})", true},
      {R"([true, null, 25, 5])", true},
      {R"({"running": true, "startedAtMs": 1, "breakMin": 5})", false},
      {R"({"running": true, "workMin": -1, "breakMin": 5})", false},
      {R"({"running": true, "workMin": 25, "breakMin": "5"})", false},
      {R"([true, 25, 5])", false},
  };
  for (const auto& [json, ok] : pomo) EXPECT_EQ(decode_pomo_payload(json).has_value(), ok) << json;

  EXPECT_EQ(decode_theme_payload(R"({"dark": true})")->dark, true);
  EXPECT_EQ(decode_theme_payload(R"([false])")->dark, false);
  EXPECT_FALSE(decode_theme_payload(R"({"dark": 1})"));
  EXPECT_EQ(decode_nav_payload(R"({"url": "/tasks/1", "x": 1})")->url, "/tasks/1");
  EXPECT_EQ(decode_nav_payload(R"(["korvanex://a"])")->url, "korvanex://a");
  EXPECT_FALSE(decode_nav_payload(R"({"url": null})"));
  EXPECT_FALSE(decode_nav_payload(R"({"url": "a", "url": "b"})"));

  // The table above shows only whether a payload decodes. This checks that the array positions
  // land in the right fields, start time second and title third.
  auto timer_value = decode_timer_payload(R"([true, 123, "T"])");
  ASSERT_TRUE(timer_value);
  EXPECT_EQ(timer_value->started_at_ms, 123);
  EXPECT_EQ(timer_value->task_title, "T");
}

TEST(UpdateTrayBadge, StoresCountRefreshesTitleAndSetsOrRemovesBadge) {
  // Zero is stored as a count but removes the badge. A payload that does not decode leaves both
  // logs empty, so the old count stays in place. Tray and badge log separately, so the order
  // between the two is not checked.
  const std::tuple<const char*, Strings, Strings> cases[] = {
      {R"({"count": 5})", {"unread 5", "title"}, {"badge 5"}},
      {R"({"count": 0})", {"unread 0", "title"}, {"badge none"}},
      {R"({"count": -1})", {}, {}},
      {R"({"count": "3"})", {}, {}},
  };
  for (const auto& [json, tray_calls, badge_calls] : cases) {
    RecordingTray tray;
    RecordingBadge badge;
    handle_update_tray_badge(json, tray, badge);
    EXPECT_EQ(tray.calls, tray_calls) << json;
    EXPECT_EQ(badge.calls, badge_calls) << json;
  }
}

TEST(TimerAndPomodoroState, WriteTheDisplayStateThenRestartTickerAndRefreshTitle) {
  // The start time counts only while the timer is active: an inactive one is passed on with 0 even
  // though the payload gives 1700000000000. An active timer without a start time also gets 0.
  const std::pair<const char*, std::string> timer[] = {
      {R"({"active": true, "startedAtMs": 1700000000000})", "timer 1 1700000000000"},
      {R"({"active": true})", "timer 1 0"},
      {R"({"active": false, "startedAtMs": 1700000000000})", "timer 0 0"},
  };
  for (const auto& [json, first] : timer) {
    RecordingTray tray;
    handle_timer_state(json, tray);
    EXPECT_EQ(tray.calls, (Strings{first, "ticker", "title"})) << json;
  }
  // The display runs only if the payload says so and both the start time and the work length are
  // nonzero. Otherwise it is shown as stopped with start 0, but the lengths still go through:
  // workMin 0 and breakMin 5 give "pomodoro 0 0 0 5".
  const std::pair<const char*, std::string> pomo[] = {
      {R"({"running": true, "startedAtMs": 1000, "workMin": 25, "breakMin": 5})",
       "pomodoro 1 1000 25 5"},
      {R"({"running": true, "startedAtMs": 1000, "workMin": 0, "breakMin": 5})",
       "pomodoro 0 0 0 5"},
      {R"({"running": true, "startedAtMs": 0, "workMin": 25, "breakMin": 5})",
       "pomodoro 0 0 25 5"},
      {R"({"running": true, "workMin": 25, "breakMin": 5})", "pomodoro 0 0 25 5"},
      {R"({"running": false, "startedAtMs": 1000, "workMin": 25, "breakMin": 5})",
       "pomodoro 0 0 25 5"},
  };
  for (const auto& [json, first] : pomo) {
    RecordingTray tray;
    handle_office_pomodoro_state(json, tray);
    EXPECT_EQ(tray.calls, (Strings{first, "ticker", "title"})) << json;
  }
  // Neither payload decodes: 1 is not a boolean, and the second lacks both lengths. Even the
  // ticker and the title must then be left alone.
  RecordingTray untouched;
  handle_timer_state(R"({"active": 1})", untouched);
  handle_office_pomodoro_state(R"({"running": true})", untouched);
  EXPECT_TRUE(untouched.calls.empty());
}

TEST(ThemeChanged, PicksTheIconVariant) {
  RecordingTray tray;
  handle_theme_changed(R"({"dark": true})", tray);
  handle_theme_changed(R"({"dark": false})", tray);
  // The string "true" is not a boolean, so this call adds nothing and two entries remain.
  handle_theme_changed(R"({"dark": "true"})", tray);
  EXPECT_EQ(tray.calls, (Strings{"icon white", "icon black"}));
}

TEST(OpenInMainWindow, BringsMainForwardThenBroadcastsNavigate) {
  FakeApp app;
  handle_open_in_main_window(R"({"url": "/tasks/1"})", app);
  EXPECT_EQ(app.calls, (Strings{"forward main", "emit navigate \"/tasks/1\""}));

  // Without a main window the attempt to bring it forward fails, and no navigate event may follow.
  FakeApp no_main;
  no_main.has_main = false;
  handle_open_in_main_window(R"({"url": "/tasks/1"})", no_main);
  EXPECT_EQ(no_main.calls, (Strings{"forward main"}));

  FakeApp bad;
  handle_open_in_main_window(R"({"url": 1})", bad);
  EXPECT_TRUE(bad.calls.empty());
}

TEST(DeepLinkNewUrl, FirstLinkWaitsUntilTheUiAsksThenGoesOutAsNavigate) {
  FakeApp app;
  DeepLinkInbox inbox;
  // Only the first link of the array is used. It is stored in normal form: the scheme becomes
  // lower case and the space turns into %20, while "Tasks" keeps its capital.
  handle_deep_link_new_url(R"(["KORVANEX://Tasks/1?x=a b", "korvanex://second"])", app, inbox);
  EXPECT_EQ(app.calls, (Strings{"forward main"}));
  // Taking the pending link also tells the inbox that the UI is listening. From then on new links
  // are sent out at once, as the second half of the test shows.
  EXPECT_EQ(inbox.take_pending(), "korvanex://Tasks/1?x=a%20b");

  app.calls.clear();
  handle_deep_link_new_url(R"(["korvanex://third", "korvanex://fourth"])", app, inbox);
  EXPECT_EQ(app.calls, (Strings{"forward main", "emit navigate \"korvanex://third\""}));
  // A link that was sent as an event must not wait in the inbox too, or the UI could open it
  // twice.
  EXPECT_EQ(inbox.take_pending(), std::nullopt);
}

TEST(DeepLinkNewUrl, MalformedPayloadChangesNothingAndShowsNoWindow) {
  // The array is accepted as a whole or not at all: a good first link does not help if a later
  // element is null or not a URL.
  const char* cases[] = {
      R"({"url": "korvanex://a"})", R"([])", R"([1])", R"(["not a url"])",
      R"(["korvanex://ok", "no url"])", R"(["korvanex://ok", null])", R"("korvanex://a")", "[",
  };
  for (const char* json : cases) {
    FakeApp app;
    DeepLinkInbox inbox;
    // A link already waiting shows that a bad payload neither replaces nor removes it.
    inbox.offer("korvanex://earlier");
    handle_deep_link_new_url(json, app, inbox);
    EXPECT_TRUE(app.calls.empty()) << json;
    EXPECT_EQ(inbox.take_pending(), "korvanex://earlier") << json;
  }
}

TEST(RegisterEventHandlers, ListensToTheSixEventsWithTheirHandlers) {
  RecordingTray tray;
  RecordingBadge badge;
  FakeApp app;
  DeepLinkInbox inbox;
  // The map sorts its keys, so the names below are compared in alphabetical order whatever the
  // order of registration.
  std::map<std::string, EventHandler> listeners;
  register_event_handlers([&](std::string event, EventHandler h) { listeners[event] = h; }, tray,
                          badge, app, inbox);
  Strings names;
  for (const auto& [name, _] : listeners) names.push_back(name);
  EXPECT_EQ(names, (Strings{"deep-link://new-url", "office-pomodoro-state", "open-in-main-window",
                            "theme-changed", "timer-state", "update-tray-badge"}));

  // The handlers run after registration has returned and must still reach the objects passed to
  // it. The first four events share one tray log, so their calls are expected there one after
  // another.
  listeners["update-tray-badge"](R"({"count": 2})");
  listeners["theme-changed"](R"({"dark": true})");
  listeners["timer-state"](R"({"active": false})");
  listeners["office-pomodoro-state"](R"({"running": false, "workMin": 1, "breakMin": 2})");
  EXPECT_EQ(tray.calls, (Strings{"unread 2", "title", "icon white", "timer 0 0", "ticker", "title",
                                 "pomodoro 0 0 1 2", "ticker", "title"}));
  EXPECT_EQ(badge.calls, (Strings{"badge 2"}));
  listeners["open-in-main-window"](R"({"url": "/a"})");
  listeners["deep-link://new-url"](R"(["korvanex://b"])");
  // The last entry has no navigate event after it: nobody has asked this inbox for a link yet, so
  // the deep link waits there until the next line takes it.
  EXPECT_EQ(app.calls, (Strings{"forward main", "emit navigate \"/a\"", "forward main"}));
  EXPECT_EQ(inbox.take_pending(), "korvanex://b");
}

}  // namespace
}  // namespace melvora::composition
