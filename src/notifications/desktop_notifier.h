#pragma once
// Desktop notifications through the freedesktop notification server on the session bus. No GTK:
// every call is one blocking D-Bus round trip, safe from any thread (run them off the GUI loop).
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "core/glib_handles.h"
#include "core/json.h"
#include "core/result.h"

namespace melvora::notifications {

inline constexpr const char* kServerName = "org.freedesktop.Notifications";
inline constexpr const char* kServerPath = "/org/freedesktop/Notifications";
inline constexpr const char* kServerInterface = "org.freedesktop.Notifications";

struct DesktopNotification {
  std::string title;
  std::string body;   // empty: none
  std::string sound;  // a freedesktop sound-theme name such as "message-new-instant"; empty: none
};

// Reads {title, body?, sound?} as the UI sends it; the text names what was wrong.
Result<DesktopNotification> notification_from_json(const Json& args);

// `text` with &, < and > written as entities, for a body the server reads as markup.
std::string escape_body_markup(std::string_view text);

enum class Permission { Granted, Denied };
// "granted" or "denied", the words the UI's permission API uses.
std::string_view permission_name(Permission permission);

class DesktopNotifier {
 public:
  // `app_name` is shown as the sender; `desktop_entry` (our .desktop id without ".desktop") lets
  // the server pick our icon and group our notifications.
  DesktopNotifier(std::string app_name, std::string desktop_entry);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Granted when a notification server answers on the session bus (running, or started on
  // demand by the bus); denied when none does. There is nothing for the user to grant on Linux,
  // so requesting permission answers the same.
  Permission permission();

  // Shows one notification; the value is the server's id for it. Fails with a Turkish text. The
  // body is escaped for a server that reads markup in it (and when that can't be asked).
  Result<uint32_t> notify(const DesktopNotification& notification);

 private:
  Result<glib::GObjectPtr<GDBusConnection>> bus();  // a share of the session connection
  void server_missing(const std::string& why);
  void server_seen();
  bool reads_body_markup(GDBusConnection* connection);

  std::string app_name_;
  std::string desktop_entry_;
  std::mutex mutex_;  // guards the connection and the logged flag
  glib::GObjectPtr<GDBusConnection> bus_;
  bool missing_logged_ = false;
};

}  // namespace melvora::notifications
