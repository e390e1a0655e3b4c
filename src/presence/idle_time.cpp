#include "presence/idle_time.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/glib_handles.h"
#include "presence/display_kind.h"
#include "presence/x_error_trap.h"

namespace melvora::presence {
namespace {

constexpr const char* kMutterService = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMutterPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kMutterInterface = "org.gnome.Mutter.IdleMonitor";

// Cancels a GCancellable when the time limit passes, unless stopped first.
class Watchdog {
 public:
  Watchdog(GCancellable* cancellable, std::chrono::milliseconds limit)
      : thread_([this, cancellable, limit] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

std::optional<uint64_t> query_x11(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return std::nullopt;
  std::optional<uint64_t> idle;
  {
    XErrorTrap trap(display);
    int event_base = 0, error_base = 0;
    if (XScreenSaverQueryExtension(display, &event_base, &error_base)) {
      if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        const int ok = XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
        if (ok != 0 && trap.sync_and_check() == 0) idle = info->idle;
        XFree(info);
      }
    }
  }
  XCloseDisplay(display);
  return idle;
}

// Xlib keeps process-wide extension state that is not safe to touch from two threads at once,
// so queries run one at a time. A query stuck on an unresponsive server keeps the gate closed
// until it ends; later callers then give up at their limit instead of piling up threads.
struct XGate {
  std::mutex mutex;
  std::condition_variable cv;
  bool busy = false;
};
XGate& x_gate() {
  // Never destroyed: a query thread left stuck on a dead server may end during exit, after
  // static objects are gone, and still takes this lock.
  static XGate* gate = new XGate;
  return *gate;
}

}  // namespace

std::optional<uint64_t> mutter_idle_ms(std::chrono::milliseconds limit) {
  const auto cancellable = glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  // Declared after the cancellable: the watchdog stops (and joins) before the cancellable goes.
  Watchdog watchdog(cancellable.get(), limit);
  const auto address = glib::GCharPtr::adopt(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable.get(), nullptr));
  // "autolaunch:" would start a bus daemon of our own: that is not the user's bus.
  if (!address || g_str_has_prefix(address.get(), "autolaunch:")) return std::nullopt;
  const auto connection = glib::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable.get(), nullptr));
  if (!connection) return std::nullopt;
  const auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
      connection.get(), kMutterService, kMutterPath, kMutterInterface, "GetIdletime", nullptr,
      G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()),
      cancellable.get(), nullptr));
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  if (!reply) return std::nullopt;
  guint64 ms = 0;
  g_variant_get(reply.get(), "(t)", &ms);
  return ms;
}

std::optional<uint64_t> x11_idle_ms(const std::string& display_name, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  XGate& gate = x_gate();
  {
    std::unique_lock lock(gate.mutex);
    if (!gate.cv.wait_until(lock, deadline, [&] { return !gate.busy; })) return std::nullopt;
    gate.busy = true;
  }
  struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<uint64_t> idle;
  };
  auto outcome = std::make_shared<Outcome>();
  // Xlib has no connect timeout; the query runs on its own thread so the caller can stop waiting.
  std::thread worker;
  try {
    worker = std::thread([outcome, display_name, &gate] {
      std::optional<uint64_t> idle = query_x11(display_name);
      {
        std::lock_guard lock(gate.mutex);
        gate.busy = false;
      }
      gate.cv.notify_all();
      {
        std::lock_guard lock(outcome->mutex);
        outcome->idle = idle;
        outcome->done = true;
      }
      outcome->cv.notify_all();
    });
  } catch (...) {
    std::lock_guard lock(gate.mutex);
    gate.busy = false;  // no thread, no query: leave the gate open
    return std::nullopt;
  }
  worker.detach();
  std::unique_lock lock(outcome->mutex);
  if (!outcome->cv.wait_until(lock, deadline, [&] { return outcome->done; })) return std::nullopt;
  return outcome->idle;
}

uint64_t get_idle_seconds(std::chrono::milliseconds limit) {
  try {
    std::optional<uint64_t> ms;
    if (is_wayland_session()) {
      // No X11 fallback here: XWayland only sees input sent to X clients.
      ms = mutter_idle_ms(limit);
    } else if (auto display = process_env("DISPLAY"); display && !display->empty()) {
      ms = x11_idle_ms(*display, limit);
    }
    return ms ? *ms / 1000 : 0;
  } catch (...) {
    return 0;  // e.g. no thread could be started: idle time is simply unknown
  }
}

uint64_t get_idle_seconds() { return get_idle_seconds(kIdleQueryLimit); }

}  // namespace melvora::presence
