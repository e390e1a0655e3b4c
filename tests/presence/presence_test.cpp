/*
 * Checks session-type detection, shortcut status, accelerator parsing and idle-time queries
 * without needing a real display server. The pure functions are driven by tables, while the idle
 * tests set environment variables that steer the query to a missing, silent or answering peer. A
 * failed idle query is expected to show up as 0 seconds. The tests on the GNOME path each get a
 * private bus, started before the test body and stopped after it.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "presence/display_kind.h"
#include "presence/global_shortcut.h"
#include "presence/idle_time.h"
#include "presence_support.h"
#include "support/scoped_env.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace melvora::presence {
namespace {

using testing::MutterIdleMonitorDouble;
using melvora::testing::ScopedEnv;
using Vars = melvora::testing::EnvVars;
using testing::SilentXServer;
using namespace std::chrono_literals;

TEST(PresenceDisplayKind, WaylandTestFollowsTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  // Either a session type of exactly "wayland" or a non-empty WAYLAND_DISPLAY is enough, and the
  // second wins even over x11. Case and trailing blanks count, so "Wayland" and "wayland " do not
  // match.
  struct Case {
    Env env;
    bool wayland;
  } const cases[] = {
      {{{"XDG_SESSION_TYPE", "wayland"}}, true},
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
      {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, false},
      {{{"XDG_SESSION_TYPE", "Wayland"}}, false},
      {{{"XDG_SESSION_TYPE", "wayland "}}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // Keeps unset (nullopt) apart from set but empty, which the case with an empty WAYLAND_DISPLAY
    // relies on.
    const EnvLookup lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(is_wayland(lookup), c.wayland) << ::testing::PrintToString(c.env);
  }
}

TEST(PresenceDisplayKind, ProcessEnvironmentAndInvalidText) {
  {
    ScopedEnv env(Vars{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_TRUE(is_wayland_session());
  }
  {
    // Not valid text counts as unset.
    ScopedEnv env(Vars{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "\xff\xfe"}});
    EXPECT_EQ(process_env("WAYLAND_DISPLAY"), std::nullopt);
    // A readable WAYLAND_DISPLAY would win over x11, as in the table above, so false shows that
    // the value was dropped.
    EXPECT_FALSE(is_wayland_session());
  }
}

TEST(PresenceShortcutStatus, AnswersAcceleratorAndStateInThatOrder) {
  struct Case {
    std::optional<ShortcutOutcome> outcome;
    const char* json;
  } const cases[] = {
      {ShortcutOutcome::Active, R"({"accelerator":"CmdOrCtrl+Shift+A","state":"active"})"},
      {ShortcutOutcome::Unsupported, R"({"accelerator":"CmdOrCtrl+Shift+A","state":"unsupported"})"},
      {ShortcutOutcome::Unavailable, R"({"accelerator":"CmdOrCtrl+Shift+A","state":"unavailable"})"},
      {static_cast<ShortcutOutcome>(9), R"({"accelerator":"CmdOrCtrl+Shift+A","state":"unavailable"})"},
      {std::nullopt, R"({"accelerator":"CmdOrCtrl+Shift+A","state":"unavailable"})"},
  };
  for (const Case& c : cases) {
    std::optional<GlobalShortcutStatus> status;
    // Without an outcome the status stays empty and a null pointer is passed below, which must
    // read as unavailable, just like the out-of-range value 9.
    if (c.outcome) status.emplace(*c.outcome);
    // Comparing the dumped text and not a parsed object is what pins the key order.
    EXPECT_EQ(global_shortcut_status(status ? &*status : nullptr).dump(), c.json);
  }
  // Fails as soon as the status carries more than a single byte of state.
  EXPECT_EQ(sizeof(GlobalShortcutStatus), 1u);
}

TEST(PresenceShortcutStatus, ParsesAccelerators) {
  // Accepted text is any modifiers followed by one known key, and a letter maps to its lowercase
  // keysym even with Shift. Modifiers alone, an empty part as in "Ctrl++A", a second key, an
  // unknown name and empty text are refused.
  struct Case {
    const char* text;
    bool ok;
    unsigned modifiers;
    KeySym keysym;
  } const cases[] = {
      {"CmdOrCtrl+Shift+A", true, ControlMask | ShiftMask, XK_a},
      {"Control+Alt+F5", true, ControlMask | Mod1Mask, XK_F5},
      {"Super+space", true, Mod4Mask, XK_space},
      {"Shift+7", true, ShiftMask, XK_7},
      {"Ctrl+Shift", false, 0, 0},
      {"Ctrl++A", false, 0, 0},
      {"Ctrl+A+B", false, 0, 0},
      {"Ctrl+NoSuchKey", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text);
    // Has to be an ASSERT: the checks below dereference parsed, which is empty if an expected
    // success failed.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
      EXPECT_EQ(parsed->keysym, c.keysym) << c.text;
    }
  }
}

TEST(PresenceIdle, NoDisplayServerGivesZero) {
  ScopedEnv env(Vars{{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}});
  EXPECT_EQ(get_idle_seconds(), 0u);
  ScopedEnv empty("DISPLAY", "");
  EXPECT_EQ(get_idle_seconds(), 0u);
}

TEST(PresenceIdle, UnopenableDisplayGivesZero) {
  ScopedEnv env(Vars{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", ":59999"}});
  EXPECT_EQ(get_idle_seconds(), 0u);
}

TEST(PresenceIdle, UnresponsiveXServerRunsIntoTheTimeLimit) {
  SilentXServer server;
  ASSERT_FALSE(server.display().empty());
  ScopedEnv env(Vars{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", server.display()}});
  // get_idle_seconds folds a timeout into 0, while x11_idle_ms keeps it apart as nullopt.
  EXPECT_EQ(get_idle_seconds(200ms), 0u);
  // The stuck query still holds the connection; a second call gives up at its limit as well.
  EXPECT_EQ(x11_idle_ms(server.display(), 100ms), std::nullopt);
}

class PresenceMutter : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // also points DBUS_SESSION_BUS_ADDRESS at it
    // Copied into a string because the returned text belongs to bus_.
    address_ = g_test_dbus_get_bus_address(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  GTestDBus* bus_ = nullptr;
  std::string address_;
};

TEST_F(PresenceMutter, IdleMillisecondsAreCutToWholeSeconds) {
  // 90,900 ms tells cutting from rounding: cutting gives 90, rounding would give 91.
  MutterIdleMonitorDouble mutter(address_, 90'900);
  ASSERT_TRUE(mutter.ok());
  // The second environment names an X display that cannot be opened, so 90 can only come from the
  // bus: WAYLAND_DISPLAY selects the GNOME path despite the x11 session type.
  for (const auto& env : {Vars{{"XDG_SESSION_TYPE", "wayland"},
                                                                            {"DISPLAY", std::nullopt}},
                          {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":59999"}}}) {
    ScopedEnv scoped{Vars(env)};
    EXPECT_EQ(get_idle_seconds(), 90u);
  }
}

TEST_F(PresenceMutter, MissingOrSilentIdleMonitorGivesZero) {
  ScopedEnv env("XDG_SESSION_TYPE", "wayland");
  EXPECT_EQ(get_idle_seconds(), 0u) << "a compositor without the GNOME idle monitor";
  // Created only after the first query, which needs a bus where nobody owns the monitor's name.
  MutterIdleMonitorDouble silent(address_, std::nullopt);
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(get_idle_seconds(300ms), 0u) << "no answer within the time limit";
}

TEST_F(PresenceMutter, UnreachableBusGivesZero) {
  // Overrides the address that the fixture's running bus has put into the environment.
  ScopedEnv env(Vars{{"XDG_SESSION_TYPE", "wayland"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
  EXPECT_EQ(get_idle_seconds(), 0u);
}

}  // namespace
}  // namespace melvora::presence
