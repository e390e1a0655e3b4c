/*
 * Exports a tray icon on the session bus, answers the host's property reads and click calls, and
 * announces label and icon changes. create() exports the object, takes a bus name and then watches
 * for the watcher, whose appearance triggers registration. From then on the host drives it:
 * on_property() reads the current fields and on_method() passes clicks to the callbacks. The
 * setters store a value first and then signal, so that the host reads it again.
 */
#include "tray/status_notifier_item.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <atomic>

#include "core/dbus_error.h"
#include "core/log.h"

namespace melvora::tray {
namespace {

// GDBus checks calls against this description before they reach the handlers, so the (ii) unpacked
// in on_method() relies on the two int32 arguments declared here. A property added here also needs
// a branch in on_property(), or reading it ends in the unknown-property error.
constexpr const char* kItemXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <property name="XAyatanaOrderingIndex" type="u" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

struct NodeInfoTraits {
  static void release(GDBusNodeInfo* n) { g_dbus_node_info_unref(n); }
};

// With no children to infer it from, the element type has to be given. The result is a floating
// reference, consumed by whoever receives it.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Uses no user data, so the reply may arrive after the item is gone. A failure is only logged; the
// item registers again when a watcher next appears.
void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  glib::GErrorPtr error;
  const auto reply = glib::GVariantPtr::adopt(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (!reply)
    log_error("Failed to register the tray icon with the status area: " + glib::dbus_message_of(error));
}

}  // namespace

bool status_notifier_watcher_present(GDBusConnection* bus) {
  // Blocks for at most 2000 ms; a timeout, an error or a reply of another shape all count as no
  // host.
  const auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      nullptr));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

SniIcon make_sni_icon(const std::string& png, std::string theme_path, std::string name) {
  // The names are filled in first, so a picture that can't be decoded still leaves an icon with
  // its file name, a size of 0 x 0 and empty pixels.
  SniIcon icon{std::move(theme_path), std::move(name), 0, 0, {}};
  const auto loader = glib::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  bool decoded = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                         png.size(), nullptr);
  // Always closed, even after a bad write.
  decoded = gdk_pixbuf_loader_close(loader.get(), nullptr) && decoded;
  // The pixbuf belongs to the loader and isn't released here; its pixels are copied out before the
  // loader goes.
  GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  // Only 8-bit RGBA is converted, as the loop reads four bytes per pixel; a picture without alpha
  // leaves the pixels empty.
  if (pixbuf != nullptr && gdk_pixbuf_get_n_channels(pixbuf) == 4 && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    icon.width = gdk_pixbuf_get_width(pixbuf);
    icon.height = gdk_pixbuf_get_height(pixbuf);
    // Rows may be padded, so row y starts at y * stride and not at y * width * 4.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    icon.argb.reserve(static_cast<size_t>(icon.width) * icon.height * 4);
    for (int y = 0; y < icon.height; ++y) {
      for (int x = 0; x < icon.width; ++x) {
        const guchar* p = pixels + y * stride + x * 4;  // R, G, B, A
        // Alpha moves to the front: an opaque red pixel, FF 00 00 FF in the pixbuf, becomes FF FF
        // 00 00. A 24 x 24 picture gives 2304 bytes.
        icon.argb.append({static_cast<char>(p[3]), static_cast<char>(p[0]), static_cast<char>(p[1]),
                          static_cast<char>(p[2])});
      }
    }
  }
  return icon;
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string id, std::string title, SniIcon icon,
                                       Callbacks callbacks)
    : bus_(glib::GObjectPtr<GDBusConnection>::ref(bus)),
      id_(std::move(id)),
      title_(std::move(title)),
      icon_(std::move(icon)),
      callbacks_(std::move(callbacks)) {}

Result<std::shared_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus, std::string id,
                                                                       std::string title, SniIcon icon,
                                                                       Callbacks callbacks) {
  // The constructor is private, which rules out std::make_shared. From here on an early return
  // runs the destructor, which undoes just the steps already taken.
  std::shared_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(bus, std::move(id), std::move(title), std::move(icon), std::move(callbacks)));

  const glib::Handle<GDBusNodeInfo, NodeInfoTraits> node =
      glib::Handle<GDBusNodeInfo, NodeInfoTraits>::adopt(g_dbus_node_info_new_for_xml(kItemXml, nullptr));
  static const GDBusInterfaceVTable vtable{&StatusNotifierItem::on_method, &StatusNotifierItem::on_property,
                                           nullptr, {}};
  glib::GErrorPtr error;
  // Exported before the name is taken and registered, so a host that hears of the item can read it
  // at once. GDBus keeps the raw pointer until the destructor unregisters it.
  item->registration_ = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &vtable,
                                                          item.get(), nullptr, error.out());
  if (item->registration_ == 0)
    return fail("cannot export the status notifier item: " + glib::dbus_message_of(error));

  // The StatusNotifierItem naming convention: unique per process and per item.
  static std::atomic<int> serial{0};
  // For process 4242 the first name is org.kde.StatusNotifierItem-4242-1 and the second ends in
  // -2.
  const std::string name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  const auto reply = glib::GVariantPtr::adopt(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out()));
  if (!reply) return fail("cannot take the bus name " + name + ": " + glib::dbus_message_of(error));
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  // 1 means that this connection is now the primary owner. bus_name_ is set only after this check,
  // so the destructor never releases a name the item didn't get.
  if (answer != 1) return fail("the bus name " + name + " is taken");
  item->bus_name_ = name;

  // Last, because the callback sends bus_name_. It also runs for a watcher that is already there,
  // so no separate first registration is needed.
  item->watch_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &StatusNotifierItem::on_watcher_appeared, nullptr,
                                                item.get(), nullptr);
  return item;
}

// Zero ids and an empty name mark steps that create() didn't reach. The watch and the object go
// first, as their callbacks hold a raw pointer to this item.
StatusNotifierItem::~StatusNotifierItem() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
  if (!bus_name_.empty()) {
    // Releasing the name is what tells the host that the icon is gone.
    g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
}

// The watcher gets the item's own bus name. The call is asynchronous, so a slow watcher doesn't
// hold up the GUI.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, &on_registered, nullptr);
}

void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                                   gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string m = method;
  // Answer first: the handlers may take a moment and the host must not wait for them.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (m == "Activate" || m == "ContextMenu") {
    gint32 x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    const auto& handler = m == "Activate" ? self->callbacks_.activate : self->callbacks_.context_menu;
    if (handler) handler(x, y);
  }
  // SecondaryActivate (middle button) and Scroll mean nothing here.
}

// Gives a list with one entry of width, height and bytes, or an empty list when there are no
// pixels. The variant copies the bytes, so icon_ may change afterwards.
GVariant* StatusNotifierItem::pixmap() const {
  if (icon_.argb.empty()) return empty_pixmaps();
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_.argb.data(), icon_.argb.size(), 1);
  GVariant* one = g_variant_new("(ii@ay)", icon_.width, icon_.height, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

// Each read takes the fields as they stand at that moment. The returned variant is floating and
// passes to GDBus; a null return has to come with the error set.
GVariant* StatusNotifierItem::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* name, GError** error, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(self->id_.c_str());
  if (p == "Title") return g_variant_new_string(self->title_.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconThemePath") return g_variant_new_string(self->icon_.theme_path.c_str());
  if (p == "IconName") return g_variant_new_string(self->icon_.name.c_str());
  if (p == "IconPixmap") return self->pixmap();
  if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
    return g_variant_new_string("");
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "ToolTip") {
    // The product name as the tooltip's heading and the live title under it, for hosts that
    // show no label beside the icon.
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->title_.c_str(), self->label_.c_str());
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);  // a left click is a click, not "open the menu"
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  if (p == "XAyatanaLabel" || p == "XAyatanaLabelGuide") return g_variant_new_string(self->label_.c_str());
  if (p == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", name);
  return nullptr;
}

void StatusNotifierItem::signal(const char* name, GVariant* params) {
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, name, params, nullptr);
}

void StatusNotifierItem::set_label(const std::string& label) {
  if (label == label_) return;
  label_ = label;
  // The same text serves as label and guide, as in on_property(). The tooltip shows it too, hence
  // the second signal.
  signal("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), label_.c_str()));
  signal("NewToolTip");
}

// NewIcon carries no picture, so icon_ must hold the new one before the host reads it. Equal icons
// aren't filtered out; each call signals.
void StatusNotifierItem::set_icon(SniIcon icon) {
  icon_ = std::move(icon);
  signal("NewIcon");
}

}  // namespace melvora::tray
