// A stand-in status-area host for end-to-end runs. Owns org.kde.StatusNotifierWatcher, prints
// "ready" once it does and "registered <name>" for each item that registers, then takes one
// command a line on standard input and answers "ok" or "error <text>" for each:
//   activate <x> <y>   calls Activate on the last registered item
//   menu <label>       sends the dbusmenu "clicked" event to the entry with that label
#include <gio/gio.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

// on_get() must return the types declared here (b, i, as), and main() exports the first interface
// of the node.
constexpr const char* kXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  </interface>
</node>)xml";

GDBusConnection* g_bus = nullptr;
// Name given by the latest registration, empty until the first one; call() uses it as the bus
// destination.
std::string g_item;

// Flushes each line, since stdout to a pipe is block-buffered and a reader waiting for an answer
// would not see it.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A host registration is accepted without being recorded; both methods get an empty reply.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* name = nullptr;
    // "&s" borrows the string from params, so it is copied into g_item to outlive the call.
    g_variant_get(params, "(&s)", &name);
    g_item = name;
    say("registered " + g_item);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // Only RegisteredStatusNotifierItems is left here, as GIO asks just for properties declared in
  // the XML. It lists the last item alone, or nothing before a registration.
  const gchar* items[] = {g_item.c_str(), nullptr};
  return g_variant_new_strv(items, g_item.empty() ? 0 : 1);
}

// Blocks the main loop for up to 10 seconds, so registrations arriving meanwhile are handled
// afterwards. On failure returns null and fills `error`, which is otherwise left untouched.
GVariant* call(const char* path, const char* iface, const char* method, GVariant* params, std::string& error) {
  GError* e = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(g_bus, g_item.c_str(), path, iface, method, params, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
  if (reply == nullptr) {
    error = e->message;
    g_error_free(e);
  }
  return reply;
}

// Returns an empty string on success, else the error text. Only direct children of the menu's root
// are searched, and the first matching label wins.
std::string click_menu(const std::string& label, std::string& error) {
  GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error);
  if (reply == nullptr) return error;
  // The reply is (revision, layout), and a layout is (id, properties, children) with each child
  // wrapped in a variant.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  gint32 found = -1;
  for (gsize i = 0; i < g_variant_n_children(children) && found < 0; ++i) {
    GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text) && label == text) found = id;
  }
  if (found < 0) return "no entry " + label;
  GVariant* done = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", found, "clicked", g_variant_new_int32(0), 0u), error);
  return done == nullptr ? error : "";
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer loop) {
  gchar* raw = nullptr;
  // End of input or a read error ends the program, so closing its standard input is the way to
  // stop it.
  if (g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  // g_strchomp() trims in place and returns the same buffer, so the text is copied before it is
  // freed.
  std::string line = g_strchomp(raw);
  g_free(raw);
  std::istringstream in(line);
  std::string command, error;
  in >> command;
  // Comes first, so any command, even an unknown one, gets this answer until an item registers.
  if (g_item.empty()) {
    error = "nothing registered";
  } else if (command == "activate") {
    // Missing numbers count as 0: "activate 5" sends (5, 0).
    int x = 0, y = 0;
    in >> x >> y;
    call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", x, y), error);
  } else if (command == "menu") {
    std::string label;
    // Takes the rest of the line, so labels may contain spaces: "menu Show window" looks for "Show
    // window".
    std::getline(in >> std::ws, label);
    error = click_menu(label, error);
  } else {
    error = "unknown command";
  }
  say(error.empty() ? "ok" : "error " + error);
  return G_SOURCE_CONTINUE;
}

void on_acquired(GDBusConnection*, const gchar*, gpointer) { say("ready"); }
// Also called when the name is already taken, as the request does not queue; the program then
// exits with 0 without having printed "ready".
void on_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main() {
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (g_bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{&on_call, &on_get, nullptr, {}};
  // Exported before the name is requested, so the object can already answer when "ready" is
  // printed.
  g_dbus_connection_register_object(g_bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), &on_stdin, loop);
  g_bus_own_name_on_connection(g_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                               &on_acquired, &on_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
