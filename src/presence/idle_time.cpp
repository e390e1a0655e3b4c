#include "presence/idle_time.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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
  static XGate gate;
  return gate;
}

}  // namespace

std::optional<uint64_t> mutter_idle_ms(std::chrono::milliseconds limit) {
  GCancellable* cancellable = g_cancellable_new();
  std::optional<uint64_t> result;
  {
    Watchdog watchdog(cancellable, limit);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
    // "autolaunch:" would start a bus daemon of our own: that is not the user's bus.
    if (address != nullptr && !g_str_has_prefix(address, "autolaunch:")) {
      GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, cancellable, nullptr);
      if (connection != nullptr) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, kMutterService, kMutterPath, kMutterInterface, "GetIdletime", nullptr,
            G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()),
            cancellable, nullptr);
        if (reply != nullptr) {
          guint64 ms = 0;
          g_variant_get(reply, "(t)", &ms);
          result = ms;
          g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
      }
    }
    g_free(address);
  }
  g_object_unref(cancellable);
  return result;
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
