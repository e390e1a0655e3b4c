// Runs under Xvfb (DISPLAY set) in a private D-Bus session without GNOME's idle monitor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "presence/display_kind.h"
#include "presence/global_shortcut.h"
#include "presence/idle_time.h"
#include "presence_support.h"
#include "support/scoped_env.h"

// Xlib's macros (None, Status, Bool) must come after the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "presence/x_error_trap.h"

namespace melvora::presence {
namespace {

using melvora::testing::ScopedEnv;
using Vars = melvora::testing::EnvVars;
using namespace std::chrono_literals;

std::string display_name() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr ? d : "";
}

// "mousemove --sync" returns once the server has moved the pointer, so the input really
// happened before the test goes on.
void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

// Another X client, e.g. a program that already holds Ctrl+Shift+A.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(display_name().c_str())) {}
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  // Grabs A with these modifiers on the root window; returns the X error code (0: success).
  int grab(unsigned modifiers) {
    XErrorTrap trap(display_);
    XGrabKey(display_, XKeysymToKeycode(display_, XK_a), modifiers, DefaultRootWindow(display_), False,
             GrabModeAsync, GrabModeAsync);
    return trap.sync_and_check();
  }
  Display* display() const { return display_; }

 private:
  Display* display_;
};

unsigned num_lock_mask(Display* d) {
  const KeyCode code = XKeysymToKeycode(d, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(d);
  unsigned mask = 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (code != 0 && map->modifiermap[mod * map->max_keypermod + k] == code) mask = 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

bool pump_until(GMainContext* context, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (!done()) std::this_thread::sleep_for(2ms);
  }
  return done();
}

// Turns the context for a short while so late events (a key release) would be seen.
void pump_a_little(GMainContext* context) {
  const auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
}

class PresenceX11 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(display_name().empty()) << "run under xvfb-run"; }
  ScopedEnv env_{Vars{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", std::nullopt}}};
};

TEST_F(PresenceX11, IdleTimeGrowsWithoutInputAndResetsWithIt) {
  xdotool("mousemove --sync 10 10");
  std::this_thread::sleep_for(2100ms);  // a lower bound on idle time, not a speed assumption
  const uint64_t idle = get_idle_seconds();
  EXPECT_GE(idle, 2u);
  xdotool("mousemove --sync 20 20");
  EXPECT_LT(get_idle_seconds(), idle);
}

TEST_F(PresenceX11, WaylandNeverFallsBackToX) {
  xdotool("mousemove --sync 30 30");
  std::this_thread::sleep_for(2100ms);
  ASSERT_GE(x11_idle_ms(display_name(), kIdleQueryLimit).value_or(0), 2000u);
  for (const auto& env : {Vars{{"XDG_SESSION_TYPE", "wayland"}},
                          {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}}) {
    ScopedEnv scoped{Vars(env)};
    EXPECT_EQ(get_idle_seconds(), 0u) << "no idle monitor on this bus, and no X fallback";
  }
}

TEST_F(PresenceX11, ServerWithoutScreenSaverExtensionGivesZero) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-extension", "MIT-SCREEN-SAVER", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  {
    ScopedEnv scoped("DISPLAY", ":" + number);
    EXPECT_EQ(x11_idle_ms(":" + number, kIdleQueryLimit), std::nullopt);
    EXPECT_EQ(get_idle_seconds(), 0u);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

TEST_F(PresenceX11, ShortcutPressBringsForwardReleaseDoesNot) {
  GMainContext* context = g_main_context_new();
  int presses = 0;
  auto registration = register_global_shortcut([&] { ++presses; }, context);
  ASSERT_EQ(registration.outcome, ShortcutOutcome::Active);
  ASSERT_NE(registration.shortcut, nullptr);
  GlobalShortcutStatus status(registration.outcome);
  EXPECT_EQ(global_shortcut_status(&status).dump(), R"({"accelerator":"CmdOrCtrl+Shift+A","state":"active"})");

  // Release A while Ctrl and Shift are still down: the release carries the same modifiers.
  xdotool("keydown ctrl+shift+a keyup a keyup shift keyup ctrl");
  ASSERT_TRUE(pump_until(context, [&] { return presses == 1; }));
  pump_a_little(context);
  EXPECT_EQ(presses, 1) << "the release must not count";

  // With Num Lock on the modifier state differs; the lock-key variants still catch it.
  xdotool("key Num_Lock");
  xdotool("key ctrl+shift+a");
  EXPECT_TRUE(pump_until(context, [&] { return presses == 2; }));
  xdotool("key Num_Lock");

  xdotool("key ctrl+a shift+a");  // other combinations are not ours
  pump_a_little(context);
  EXPECT_EQ(presses, 2);

  // While held, nobody else gets the combination.
  OtherClient other;
  EXPECT_EQ(other.grab(ControlMask | ShiftMask), BadAccess);

  registration.shortcut.reset();
  g_main_context_unref(context);
}

TEST_F(PresenceX11, CombinationHeldByAnotherClientIsUnavailable) {
  OtherClient holder;
  ASSERT_EQ(holder.grab(ControlMask | ShiftMask), 0);  // only the plain variant

  ::testing::internal::CaptureStderr();
  auto registration = register_global_shortcut([] {}, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(registration.outcome, ShortcutOutcome::Unavailable);
  EXPECT_EQ(registration.shortcut, nullptr);
  EXPECT_EQ(err, "Failed to register global shortcut: the key combination is already grabbed by another client\n");

  // The variants we did get were given back.
  OtherClient third;
  EXPECT_EQ(third.grab(ControlMask | ShiftMask | LockMask), 0);
  EXPECT_EQ(third.grab(ControlMask | ShiftMask | num_lock_mask(third.display())), 0);
}

TEST_F(PresenceX11, WaylandIsNotAttemptedEvenWithAnXDisplay) {
  ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
  ::testing::internal::CaptureStderr();
  auto registration = register_global_shortcut([] {}, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(registration.outcome, ShortcutOutcome::Unsupported);
  EXPECT_EQ(err,
            "Global shortcut not registered: Wayland sessions do not deliver X11 key grabs to native windows\n");
  OtherClient other;
  EXPECT_EQ(other.grab(ControlMask | ShiftMask), 0) << "nothing was grabbed";
  GlobalShortcutStatus status(registration.outcome);
  EXPECT_EQ(global_shortcut_status(&status)["state"], "unsupported");
}

TEST_F(PresenceX11, NoDisplayIsUnavailable) {
  ScopedEnv no_display("DISPLAY", std::nullopt);
  ::testing::internal::CaptureStderr();
  auto registration = register_global_shortcut([] {}, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(registration.outcome, ShortcutOutcome::Unavailable);
  EXPECT_EQ(err.rfind("Failed to register global shortcut: ", 0), 0u) << err;
}

}  // namespace
}  // namespace melvora::presence
