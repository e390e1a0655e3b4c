#include "notifications/desktop_notifier.h"

#include <gio/gio.h>

#include "core/dbus_error.h"
#include "core/glib_handles.h"
#include "core/log.h"

namespace melvora::notifications {
namespace {

// Long enough for a server the bus starts on demand, short enough that a stuck one is noticed.
constexpr int kCallTimeoutMs = 5000;

// The bus itself answered that nobody owns the name (and none can be started).
bool no_server(const GError* error) {
  return error != nullptr && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
}

Result<std::string> optional_string(const Json& args, const char* key) {
  if (!args.contains(key) || args[key].is_null()) return std::string();
  if (!args[key].is_string()) return fail(std::string("`") + key + "` metin olmalı");
  return args[key].get<std::string>();
}

}  // namespace

std::string escape_body_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

Result<DesktopNotification> notification_from_json(const Json& args) {
  if (!args.is_object()) return fail("Bildirim bilgisi bir nesne olmalı");
  if (!args.contains("title") || !args["title"].is_string()) return fail("`title` metin olmalı");
  DesktopNotification n;
  n.title = args["title"].get<std::string>();
  auto body = optional_string(args, "body");
  if (!body) return fail(body.error());
  auto sound = optional_string(args, "sound");
  if (!sound) return fail(sound.error());
  n.body = std::move(*body);
  n.sound = std::move(*sound);
  return n;
}

std::string_view permission_name(Permission permission) {
  return permission == Permission::Granted ? "granted" : "denied";
}

DesktopNotifier::DesktopNotifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

DesktopNotifier::~DesktopNotifier() = default;

Result<glib::GObjectPtr<GDBusConnection>> DesktopNotifier::bus() {
  std::lock_guard lock(mutex_);
  if (!bus_) {
    glib::GErrorPtr error;
    bus_ = glib::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus_) return fail("no session bus: " + glib::dbus_message_of(error));
  }
  return bus_.share();
}

void DesktopNotifier::server_missing(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (missing_logged_) return;
    missing_logged_ = true;
  }
  log_error("Desktop notifications are off: no notification server answers on the session bus (" +
            std::string(kServerName) + "): " + why);
}

void DesktopNotifier::server_seen() {
  std::lock_guard lock(mutex_);
  missing_logged_ = false;  // so that losing it again is logged again
}

Permission DesktopNotifier::permission() {
  auto connection = bus();
  if (!connection) {
    server_missing(connection.error());
    return Permission::Denied;
  }
  // GetServerInformation rather than NameHasOwner: it also counts a server that the bus starts
  // on demand, and it proves the owner actually answers.
  glib::GErrorPtr error;
  const auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
      connection->get(), kServerName, kServerPath, kServerInterface, "GetServerInformation", nullptr,
      G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
  if (!reply) {
    server_missing(glib::dbus_message_of(error));
    return Permission::Denied;
  }
  server_seen();
  return Permission::Granted;
}

bool DesktopNotifier::reads_body_markup(GDBusConnection* connection) {
  glib::GErrorPtr error;
  const auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
      connection, kServerName, kServerPath, kServerInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
  // Unknown: escaped, which at worst shows an entity literally.
  if (!reply) return true;
  const auto caps = glib::GVariantPtr::adopt(g_variant_get_child_value(reply.get(), 0));
  GVariantIter it;
  g_variant_iter_init(&it, caps.get());
  const gchar* cap = nullptr;
  while (g_variant_iter_next(&it, "&s", &cap))
    if (std::string_view(cap) == "body-markup") return true;
  return false;
}

Result<uint32_t> DesktopNotifier::notify(const DesktopNotification& n) {
  auto connection = bus();
  if (!connection) {
    server_missing(connection.error());
    return fail("Bildirim gösterilemedi: " + connection.error());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!desktop_entry_.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  if (!n.sound.empty())
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.sound.c_str()));
  // Texts from the platform may carry invalid UTF-8, which GVariant refuses outright.
  auto valid = [](const std::string& s) {
    const auto v = glib::GCharPtr::adopt(g_utf8_make_valid(s.c_str(), static_cast<gssize>(s.size())));
    return std::string(v.get());
  };
  // Platform text written by other users must stay text: a server that reads markup in the body
  // would turn it into links or images. One that doesn't shows the body as it is.
  const std::string title = valid(n.title), app = valid(app_name_);
  const std::string body = reads_body_markup(connection->get()) ? escape_body_markup(valid(n.body)) : valid(n.body);
  GVariant* params = g_variant_new("(susss@asa{sv}i)", app.c_str(), 0u, "", title.c_str(), body.c_str(),
                                   g_variant_new_strv(nullptr, 0), &hints, -1);
  glib::GErrorPtr error;
  const auto reply = glib::GVariantPtr::adopt(
      g_dbus_connection_call_sync(connection->get(), kServerName, kServerPath, kServerInterface,
                                  "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                  kCallTimeoutMs, nullptr, error.out()));
  if (!reply) {
    const bool absent = no_server(error.get());
    const std::string message = glib::dbus_message_of(error);
    if (absent)
      server_missing(message);
    else
      log_error("Desktop notification failed: " + message);
    return fail("Bildirim gösterilemedi: " + message);
  }
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  server_seen();
  return id;
}

}  // namespace melvora::notifications
