// A stand-in desktop notification server for end-to-end runs: owns
// org.freedesktop.Notifications on the session bus, appends every Notify call to the file named
// by its argument as one JSON line, and prints "ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// GIO checks each incoming call against this XML before on_call runs, so a method not listed here,
// or one with other argument types, is refused without reaching it. A signature changed here needs
// the matching GVariant format string in on_call changed too.
constexpr const char* kXml = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)xml";

std::string g_record_path;
// Last id handed out. It is raised before use, so the first notification gets 1 and the second 2;
// a non-zero replaces argument has no influence on it.
guint32 g_next_id = 0;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  const std::string m = method;
  if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "melvora-tests", "1", "1.2"));
  } else if (m == "GetCapabilities") {
    const gchar* caps[] = {"body", "sound", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (m == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The & forms borrow strings that belong to params, so they must be copied into the JSON line
    // before the invocation is answered. The two iterators are allocated and have to be freed.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &title, &body, &actions, &hints, &timeout);
    nlohmann::json line{{"app_name", app}, {"title", title}, {"body", body}, {"hints", nlohmann::json::object()}};
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      // Only string hints are recorded, but a skipped value still carries a reference to drop.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) line["hints"][key] = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // The temporary stream closes at the end of this statement, before the reply goes out, so a
    // client that has its answer can already read the line.
    std::ofstream(g_record_path, std::ios::app) << line.dump() << "\n";
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++g_next_id));
  } else {
    // Only CloseNotification gets here; it declares no results, so the reply is empty.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

void on_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  // A piped stdout is block buffered, so without the flush a waiting parent would not see the line
  // yet.
  std::fflush(stdout);
}

// Also runs when the name is already taken, since DO_NOT_QUEUE makes the request fail at once.
// Ending the loop is what lets main return 1.
void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <record file>\n", argv[0]);
    return 2;
  }
  g_record_path = argv[1];
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{&on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so whoever sees the name finds the object there.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                               &on_acquired, &on_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}
