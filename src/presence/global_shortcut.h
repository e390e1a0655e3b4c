#pragma once
// The system-wide Ctrl+Shift+A that brings the main window forward: an X11 key grab on the root
// window, watched from a GLib main loop. Not attempted on Wayland, where grabs do not work.
#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace melvora::presence {

inline constexpr const char* kShortcutAccelerator = "CmdOrCtrl+Shift+A";

enum class ShortcutOutcome : uint8_t { Active = 0, Unsupported = 1, Unavailable = 2 };

// Managed state: the registration outcome, written once at set-up and only read afterwards.
class GlobalShortcutStatus {
 public:
  explicit GlobalShortcutStatus(ShortcutOutcome outcome) : outcome_(static_cast<uint8_t>(outcome)) {}
  uint8_t outcome_byte() const { return outcome_; }

 private:
  const uint8_t outcome_;
};

// "active", "unsupported" or "unavailable"; any other byte counts as "unavailable".
const char* shortcut_state_text(uint8_t outcome);

// The `global_shortcut_status` command: {"accelerator": ..., "state": ...}. A missing state
// object counts as "unavailable".
Json global_shortcut_status(const GlobalShortcutStatus* status);

// An accelerator such as "CmdOrCtrl+Shift+A", as X modifier mask and key symbol.
struct Accelerator {
  unsigned modifiers = 0;  // X modifier mask (ControlMask, ShiftMask, Mod1Mask, Mod4Mask)
  unsigned long keysym = 0;
};
Result<Accelerator> parse_accelerator(const std::string& text);

// A held grab; releases it and stops watching when destroyed.
class GlobalShortcut {
 public:
  virtual ~GlobalShortcut() = default;
};

struct ShortcutRegistration {
  ShortcutOutcome outcome = ShortcutOutcome::Unavailable;
  std::unique_ptr<GlobalShortcut> shortcut;  // set when active; keep it for the process lifetime
};

// Registers Ctrl+Shift+A on the X display of DISPLAY. `on_press` runs on the thread that runs
// `context` (null: the default main context) for every press; releases are ignored. Prints the
// Wayland or failure line to standard error.
ShortcutRegistration register_global_shortcut(std::function<void()> on_press,
                                              GMainContext* context = nullptr);

// The same, for a given accelerator and display (for tests and other shortcuts).
Result<std::unique_ptr<GlobalShortcut>> grab_x11_shortcut(const std::string& display_name,
                                                          const std::string& accelerator,
                                                          std::function<void()> on_press,
                                                          GMainContext* context);

}  // namespace melvora::presence
