/*
 * Turns an accelerator text into an X key grab and calls back on each press. Registration parses
 * the text, opens a private display connection, grabs the key and only then attaches a GLib source
 * that drains that connection's events. The grab step records the key code, modifiers and lock
 * variants that event matching and release later depend on. Any failure unwinds through the
 * shortcut's destructor and comes back as an error text, which registration logs and reduces to an
 * outcome.
 */
#include "presence/global_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

#include "core/glib_handles.h"
#include "core/log.h"
#include "presence/display_kind.h"
#include "presence/x_error_trap.h"

namespace melvora::presence {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The modifier bit that carries a lock key (Num Lock, Scroll Lock), or 0 when it is unmapped.
unsigned modifier_of(Display* display, KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  // Unused slots in the modifier map hold 0, so searching for key code 0 would match them.
  if (code == 0) return 0;
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      // The map is eight rows of max_keypermod key codes, one row per modifier. A key found in row
      // 4 yields 1 << 4 = 16, which is Mod2Mask.
      if (map->modifiermap[mod * map->max_keypermod + k] == code) mask |= 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

class X11Shortcut final : public GlobalShortcut {
 public:
  X11Shortcut(Display* display, std::function<void()> on_press)
      : display_(display), on_press_(std::move(on_press)) {}

  ~X11Shortcut() override {
    // The source goes first because its callbacks use this object and the display; the connection
    // closes last because ungrabbing still needs it.
    if (source_) g_source_destroy(source_.get());
    source_.reset();
    if (grabbed_) ungrab();
    XCloseDisplay(display_);
  }

  // Meant to be called once per object, since the variants are appended and never cleared.
  Result<bool> grab(const Accelerator& accel) {
    keycode_ = XKeysymToKeycode(display_, accel.keysym);
    if (keycode_ == 0) return fail("the key has no key code on this keyboard");
    modifiers_ = accel.modifiers;
    // The grab matches the exact modifier state, so also grab with Caps, Num and Scroll Lock on.
    const unsigned locks[] = {LockMask, modifier_of(display_, XK_Num_Lock),
                              modifier_of(display_, XK_Scroll_Lock)};
    std::vector<unsigned> lock_bits;
    for (unsigned l : locks) {
      // Leaves out unmapped locks and any bit the accelerator itself requires, which must not be
      // ignored later.
      if (l != 0 && (l & modifiers_) == 0) lock_bits.push_back(l);
    }
    // Each subset of the lock bits gives one variant. With Caps Lock (2) and Num Lock (16),
    // Ctrl+Shift (5) is grabbed as 5, 7, 21 and 23.
    for (unsigned subset = 0; subset < (1u << lock_bits.size()); ++subset) {
      unsigned extra = 0;
      for (size_t i = 0; i < lock_bits.size(); ++i) {
        if (subset & (1u << i)) extra |= lock_bits[i];
      }
      variants_.push_back(modifiers_ | extra);
      ignored_ |= extra;
    }
    int error = 0;
    {
      XErrorTrap trap(display_);
      for (unsigned mods : variants_) {
        XGrabKey(display_, keycode_, mods, DefaultRootWindow(display_), False, GrabModeAsync,
                 GrabModeAsync);
      }
      // XGrabKey does not wait for the server, so a refusal only shows after a sync, made while
      // the trap is still in place.
      error = trap.sync_and_check();
    }
    grabbed_ = true;
    if (error != 0) {
      ungrab();  // release whichever variants we did get
      if (error == BadAccess) return fail("the key combination is already grabbed by another client");
      char text[256] = {};
      XGetErrorText(display_, error, text, sizeof text);
      return fail(std::string("X error: ") + text);
    }
    return true;
  }

  void watch(GMainContext* context) {
    // Key repeat would otherwise send a release before every repeated press.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    // Buffered requests would otherwise stay unsent while the loop sleeps on the socket.
    XFlush(display_);
    // Static because GLib keeps a pointer to the table for as long as the source lives.
    static GSourceFuncs funcs = {&X11Shortcut::prepare, &X11Shortcut::check, &X11Shortcut::dispatch,
                                 nullptr, nullptr, nullptr};
    source_.reset(g_source_new(&funcs, sizeof(Source)));
    reinterpret_cast<Source*>(source_.get())->owner = this;
    g_source_set_name(source_.get(), "melvora global shortcut");
    g_source_add_unix_fd(source_.get(), ConnectionNumber(display_), G_IO_IN);
    g_source_attach(source_.get(), context);
  }

 private:
  // GLib allocates this block and treats it as a GSource, so the base must stay the first member
  // for the casts to hold.
  struct Source {
    GSource base;
    X11Shortcut* owner;
  };

  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    // Events Xlib has already read into its queue no longer make the socket readable, so the queue
    // is checked before the loop sleeps.
    return XPending(reinterpret_cast<Source*>(source)->owner->display_) > 0;
  }
  static gboolean check(GSource* source) {
    return XPending(reinterpret_cast<Source*>(source)->owner->display_) > 0;
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(source)->owner->drain();
    return G_SOURCE_CONTINUE;
  }

  void drain() {
    // The callback must not destroy this object, because the loop goes on using the display
    // afterwards.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != KeyPress) continue;  // releases do nothing
      // Removes the lock bits: state 23 with 18 ignored becomes 5, Ctrl+Shift again. The mask
      // below also drops mouse buttons and other modifiers.
      const unsigned state = event.xkey.state & ~ignored_;
      constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
      if (event.xkey.keycode == keycode_ && (state & kRelevant) == modifiers_ && on_press_) on_press_();
    }
  }

  void ungrab() {
    // Covers variants that were never obtained too; ungrabbing those has no effect.
    for (unsigned mods : variants_) XUngrabKey(display_, keycode_, mods, DefaultRootWindow(display_));
    XSync(display_, False);
    grabbed_ = false;
  }

  Display* display_;
  std::function<void()> on_press_;
  KeyCode keycode_ = 0;
  unsigned modifiers_ = 0;
  // Union of the lock bits added across the variants.
  unsigned ignored_ = 0;
  std::vector<unsigned> variants_;
  bool grabbed_ = false;
  glib::GSourcePtr source_;
};

}  // namespace

const char* shortcut_state_text(uint8_t outcome) {
  switch (outcome) {
    case 0: return "active";
    case 1: return "unsupported";
    default: return "unavailable";
  }
}

Json global_shortcut_status(const GlobalShortcutStatus* status) {
  // Without a status object, 2 stands for the Unavailable outcome.
  const uint8_t outcome = status != nullptr ? status->outcome_byte() : 2;
  Json result = Json::object();
  result["accelerator"] = kShortcutAccelerator;
  result["state"] = shortcut_state_text(outcome);
  return result;
}

Result<Accelerator> parse_accelerator(const std::string& text) {
  Accelerator accel;
  bool have_key = false;
  size_t start = 0;
  // The <= lets a trailing "+" produce an empty last token: "Ctrl+" has size 5, start reaches 5,
  // and the text is rejected. Empty text fails the same way.
  while (start <= text.size()) {
    size_t end = text.find('+', start);
    if (end == std::string::npos) end = text.size();
    const std::string token = text.substr(start, end - start);
    const std::string name = lower(token);
    if (token.empty()) return fail("empty part in accelerator \"" + text + "\"");
    if (have_key) return fail("the key must come last in accelerator \"" + text + "\"");
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control") {
      accel.modifiers |= ControlMask;
    } else if (name == "shift") {
      accel.modifiers |= ShiftMask;
    } else if (name == "alt" || name == "option") {
      accel.modifiers |= Mod1Mask;
    } else if (name == "super" || name == "meta") {
      accel.modifiers |= Mod4Mask;
    } else {
      // Letters are grabbed by their lower-case keysym (the key, not the shifted character).
      const std::string keyname = token.size() == 1 ? name : token;
      // Keysym names are case-sensitive, so longer ones such as "Return" are looked up exactly as
      // written.
      const KeySym sym = XStringToKeysym(keyname.c_str());
      if (sym == NoSymbol) return fail("unknown key \"" + token + "\" in accelerator");
      accel.keysym = sym;
      have_key = true;
    }
    start = end + 1;
  }
  if (!have_key) return fail("no key in accelerator \"" + text + "\"");
  return accel;
}

Result<std::unique_ptr<GlobalShortcut>> grab_x11_shortcut(const std::string& display_name,
                                                          const std::string& accelerator,
                                                          std::function<void()> on_press,
                                                          GMainContext* context) {
  auto accel = parse_accelerator(accelerator);
  if (!accel) return fail(accel.error());
  if (display_name.empty()) return fail("no X display (DISPLAY is not set)");
  // A connection of our own: the grab and its key events never mix with the toolkit's.
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return fail("cannot open X display " + display_name);
  // The shortcut owns the display from here on, so the early return below also closes it.
  auto shortcut = std::make_unique<X11Shortcut>(display, std::move(on_press));
  if (auto grabbed = shortcut->grab(*accel); !grabbed) return fail(grabbed.error());
  shortcut->watch(context);
  return std::unique_ptr<GlobalShortcut>(std::move(shortcut));
}

ShortcutRegistration register_global_shortcut(std::function<void()> on_press, GMainContext* context) {
  if (is_wayland_session()) {
    log_error("Global shortcut not registered: Wayland sessions do not deliver X11 key grabs to native windows");
    return {ShortcutOutcome::Unsupported, nullptr};
  }
  // An unset DISPLAY becomes an empty name, which the callee reports as an error.
  auto grabbed = grab_x11_shortcut(process_env("DISPLAY").value_or(""), kShortcutAccelerator,
                                   std::move(on_press), context);
  if (!grabbed) {
    log_error("Failed to register global shortcut: " + grabbed.error());
    return {ShortcutOutcome::Unavailable, nullptr};
  }
  return {ShortcutOutcome::Active, std::move(*grabbed)};
}

}  // namespace melvora::presence
