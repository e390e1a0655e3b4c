/*
 * Shows or clears a count on the application's launcher icon by emitting a signal on the session
 * bus, over a connection that the first call opens and later calls share.
 */
#include "freedesktop/launcher_badge.h"

#include <algorithm>
#include <limits>

namespace melvora::freedesktop {

// The object path hashes the URI, so app_uri_ must stay declared before object_path_ in the class.
UnityLauncherBadge::UnityLauncherBadge(std::string desktop_file_id)
    : app_uri_("application://" + desktop_file_id),
      object_path_("/com/canonical/unity/launcherentry/" +
                   std::to_string(g_str_hash(app_uri_.c_str()))) {}

UnityLauncherBadge::~UnityLauncherBadge() = default;

GVariant* launcher_entry_update_parameters(const std::string& app_uri,
                                           std::optional<uint64_t> count) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<gint64>::max());
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count",
                        g_variant_new_int64(static_cast<gint64>(std::min(count.value_or(0), kMax))));
  // No count is sent as 0 with count-visible false, whereas a count of 0 stays visible.
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
  return g_variant_new("(sa{sv})", app_uri.c_str(), &props);
}

void UnityLauncherBadge::set_count(std::optional<uint64_t> count) {
  glib::GObjectPtr<GDBusConnection> bus;
  {
    std::lock_guard lock(mutex_);
    // A failed attempt leaves bus_ empty, so the next call tries again.
    if (!bus_) bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    bus = bus_.share();
  }
  if (!bus) return;
  g_dbus_connection_emit_signal(bus.get(), nullptr, object_path_.c_str(), kLauncherEntryInterface,
                                "Update", launcher_entry_update_parameters(app_uri_, count),
                                nullptr);
}

}  // namespace melvora::freedesktop
