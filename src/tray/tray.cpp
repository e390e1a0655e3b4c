/*
 * Shows the tray icon with its menu and turns clicks and menu choices into calls on TrayActions
 * and TrayClicks. create() builds the GTK menu, then tries a StatusNotifierItem with a dbusmenu
 * server and falls back to the indicator library, so a finished tray has either item_ or
 * indicator_. Both menus come from kEntries and end in handle(). Title and icon changes are posted
 * to the GUI thread, where they go to whichever of the two exists.
 */
#include "tray/tray.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "build_config.h"
#include "core/glib_handles.h"
#include "core/log.h"
#include "core/main_loop.h"

namespace melvora::tray {
namespace {

using IndicatorPtr = glib::GObjectPtr<AppIndicator>;

// One line of both menus, which list kEntries in the same order. handle() compares the id, so a
// new entry needs a branch there or choosing it does nothing.
struct Entry {
  const char* id;
  const char* label;
};
// Identifiers with a null label are separators.
constexpr Entry kEntries[] = {{"notifications", "Bildirimler"},
                              {"show", "Uygulamayı Aç"},
                              {"settings", "Ayarlar"},
                              {nullptr, nullptr},
                              {"logout", "Oturumu Kapat"},
                              {nullptr, nullptr},
                              {"quit", "Çıkış"}};

Result<std::filesystem::path> make_icon_dir() {
  // The status-area host loads icons by file name: keep them in a private per-process folder.
  const std::string pattern = std::string(g_get_user_runtime_dir()) + "/melvora-tray-XXXXXX";
  // g_mkdtemp_full() replaces the six X in place, so it needs a writable buffer, which afterwards
  // holds the real name.
  std::string buffer = pattern;
  if (g_mkdtemp_full(buffer.data(), 0700) == nullptr) {
    return fail("cannot create icon folder in " + std::string(g_get_user_runtime_dir()) + ": " +
                std::strerror(errno));
  }
  return std::filesystem::path(buffer);
}

// g_file_set_contents() writes a temporary file and renames it, so a host never loads half a
// picture. The length is passed because PNG data contains zero bytes.
Status write_icon(const std::filesystem::path& path, const std::string& png) {
  glib::GErrorPtr error;
  if (!g_file_set_contents(path.c_str(), png.data(), static_cast<gssize>(png.size()),
                           error.out()))
    return fail("cannot write " + path.string() + ": " + glib::message_of(error));
  return {};
}

}  // namespace

// The tray owns the folder from here on and removes it when destroyed, also when create() fails
// later. alive_ holds this object's address, so a Tray must stay where it was allocated.
Tray::Tray(TrayActions& actions, std::filesystem::path icon_dir)
    : actions_(actions), icon_dir_(std::move(icon_dir)), alive_(std::make_shared<Tray*>(this)) {}

Tray::~Tray() {
  // First: from here on, posted title and icon changes find no tray.
  alive_.reset();
  // In this order: the item and its menu leave the bus before the indicator goes passive.
  item_.reset();
  menu_server_.reset();
  menu_root_.reset();
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
  indicator_.reset();
  // Destroying the menu ends its signals while items_, which their handlers point into, still
  // exists.
  if (menu_) gtk_widget_destroy(GTK_WIDGET(menu_.get()));
  menu_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(icon_dir_, ignored);
}

Result<std::unique_ptr<Tray>> Tray::create(TrayActions& actions, const TrayIcons& icons, bool dark,
                                           TrayClicks* clicks) {
  if (gdk_display_get_default() == nullptr) return fail("no display is open");
  auto dir = make_icon_dir();
  if (!dir) return fail(dir.error());
  std::unique_ptr<Tray> tray(new Tray(actions, *dir));
  tray->clicks_ = clicks;
  tray->black_path_ = (*dir / "tray-black.png").string();
  tray->white_path_ = (*dir / "tray-white.png").string();
  if (auto s = write_icon(tray->black_path_, icons.black_png); !s) return fail(s.error());
  if (auto s = write_icon(tray->white_path_, icons.white_png); !s) return fail(s.error());

  GtkWidget* menu = gtk_menu_new();
  tray->menu_.reset(GTK_MENU(g_object_ref_sink(menu)));
  for (const Entry& entry : kEntries) {
    if (entry.id == nullptr) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label);
    // The handler gets the Item's address, so each one has its own allocation that stays put while
    // items_ grows.
    tray->items_.push_back(std::make_unique<Item>(Item{tray.get(), entry.id}));
    g_signal_connect(item, "activate", G_CALLBACK(&Tray::on_activate), tray->items_.back().get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);

  auto bus = glib::GObjectPtr<GDBusConnection>::adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus && status_notifier_watcher_present(bus.get())) {
    // A failure here isn't fatal: whatever was set up is dropped, the item before its menu, and
    // the indicator takes over.
    if (auto started = tray->start_status_item(bus.get(), icons, dark); !started) {
      log_error("Tray clicks are unavailable, using the indicator: " + started.error());
      tray->item_.reset();
      tray->menu_server_.reset();
      tray->menu_root_.reset();
    }
  }
  if (!tray->item_) {
    tray->start_indicator(dark);
    if (!tray->indicator_) return fail("the status-area indicator could not be created");
  }
  return tray;
}

void Tray::start_indicator(bool dark) {
  indicator_.reset(app_indicator_new(kTrayId, dark ? white_path_.c_str() : black_path_.c_str(),
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!indicator_) return;
  AppIndicator* indicator = indicator_.get();
  // StatusNotifier has no separate tooltip call here; hosts show the title as the tooltip.
  app_indicator_set_title(indicator, build::kProductName);
  app_indicator_set_icon_full(indicator, dark ? white_path_.c_str() : black_path_.c_str(), build::kProductName);
  app_indicator_set_menu(indicator, menu_.get());
  // An indicator starts passive, which hides it, so it is activated only once its icon and menu
  // are set.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

// The menu is served at kMenuPath before the item is created, since a host may follow the item's
// Menu property as soon as it registers. On failure the caller clears the menu members.
Status Tray::start_status_item(GDBusConnection* bus, const TrayIcons& icons, bool dark) {
  // The same entries as the GTK menu, served over dbusmenu and ending in the same handler.
  menu_root_.reset(dbusmenu_menuitem_new());
  for (const Entry& entry : kEntries) {
    // The root takes its own reference.
    auto child = glib::GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    if (entry.id == nullptr) {
      dbusmenu_menuitem_property_set(child.get(), DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(child.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.label);
      items_.push_back(std::make_unique<Item>(Item{this, entry.id}));
      g_signal_connect(child.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(&Tray::on_dbusmenu_activated), items_.back().get());
    }
    dbusmenu_menuitem_child_append(menu_root_.get(), child.get());
  }
  menu_server_.reset(dbusmenu_server_new(kMenuPath));
  dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());

  const std::filesystem::path dir = icon_dir_;
  // Folder and name together lead to the files written in create(): "tray-black" stands for
  // tray-black.png. Both pictures are decoded now and kept, so show_icon() only has to copy one.
  black_icon_ = make_sni_icon(icons.black_png, dir.string(), "tray-black");
  white_icon_ = make_sni_icon(icons.white_png, dir.string(), "tray-white");
  StatusNotifierItem::Callbacks callbacks;
  // The callbacks hold a plain `this`, which works because the destructor drops item_ before the
  // menu they use.
  callbacks.activate = [this](int32_t x, int32_t y) { on_icon_activated(x, y); };
  callbacks.context_menu = [this](int32_t, int32_t) { gtk_menu_popup_at_pointer(menu_.get(), nullptr); };
  auto item = StatusNotifierItem::create(bus, kTrayId, build::kProductName, dark ? white_icon_ : black_icon_,
                                         std::move(callbacks));
  if (!item) return fail(item.error());
  item_ = std::move(*item);
  return {};
}

void Tray::on_icon_activated(int32_t x, int32_t y) {
  if (clicks_ == nullptr) return;
  // A host that cannot tell where the icon is (Wayland panels) sends 0, 0: use the pointer.
  std::optional<PopupAnchor> anchor;
  // One nonzero coordinate is enough: 0, 12 counts as a real position. The point is marked
  // physical, so place_popup() won't scale it. Without a pointer either, the anchor is 0, 0.
  if (x != 0 || y != 0) anchor = PopupAnchor{static_cast<double>(x), static_cast<double>(y), 0, 0, true};
  if (!anchor) anchor = pointer_anchor();
  clicks_->on_left_release(anchor.value_or(PopupAnchor{0, 0, 0, 0, true}));
}

void Tray::on_dbusmenu_activated(DbusmenuMenuitem*, guint, gpointer data) {
  auto* item = static_cast<Item*>(data);
  item->tray->handle(item->id);
}

void Tray::on_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  item->tray->handle(item->id);
}

// The common end of both menus. An id with no branch is ignored; "settings" raises the window
// before it emits its event.
void Tray::handle(const std::string& id) {
  if (id == "notifications") {
    actions_.show_notifications_popup(pointer_anchor());
  } else if (id == "show") {
    actions_.bring_main_forward();
  } else if (id == "settings") {
    actions_.bring_main_forward();
    actions_.emit("menu://settings", Json(nullptr));
  } else if (id == "logout") {
    actions_.emit("tray-logout", Json(nullptr));
  } else if (id == "quit") {
    actions_.exit(0);
  }
}

// Both run on the GUI thread only: other threads post, and the post finds the tray through a weak
// reference, so work still queued when the tray goes does nothing and keeps nothing alive.
void Tray::set_title(const std::string& title) {
  // The title is copied into the task, which runs later. lock() fails once the destructor has
  // reset alive_, and since both run on the GUI thread the tray can't go away during show_title().
  post_to_main([tray = std::weak_ptr<Tray*>(alive_), title] {
    if (const auto self = tray.lock()) (*self)->show_title(title);
  });
}

void Tray::set_icon_dark(bool dark) {
  post_to_main([tray = std::weak_ptr<Tray*>(alive_), dark] {
    if (const auto self = tray.lock()) (*self)->show_icon(dark);
  });
}

void Tray::show_title(const std::string& title) {
  if (item_) {
    item_->set_label(title);
  } else if (indicator_) {
    // An empty label removes the title.
    app_indicator_set_label(indicator_.get(), title.c_str(), title.c_str());
  }
}

void Tray::show_icon(bool dark) {
  if (item_) {
    item_->set_icon(dark ? white_icon_ : black_icon_);
  } else if (indicator_) {
    app_indicator_set_icon_full(indicator_.get(), dark ? white_path_.c_str() : black_path_.c_str(), build::kProductName);
  }
}

// The anchor has no size and is in physical pixels: a pointer at 800, 20 on a monitor with scale 2
// becomes 1600, 40. Without a display or a pointer the result is empty.
std::optional<PopupAnchor> pointer_anchor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PopupAnchor{static_cast<double>(x) * scale, static_cast<double>(y) * scale, 0, 0, true};
}

// Works in physical pixels and converts at the end. At scale 2, an anchor at 1600, 40 in a
// monitor's upper half gives left 1600 - 380 = 1220 and top 40 + 4 = 44, so the window moves to
// 610, 22.
void place_popup_window(GtkWindow* popup, const PopupAnchor& anchor) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(popup));
  std::vector<MonitorRect> monitors;
  const int n = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const double s = gdk_monitor_get_scale_factor(monitor);
    monitors.push_back({g.x * s, g.y * s, g.width * s, g.height * s});
  }
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(popup));
  const std::optional<double> s = scale > 0 ? std::optional<double>(scale) : std::nullopt;
  const PopupPosition pos = place_popup(anchor, s, monitors);
  // GTK positions windows in logical pixels.
  const int divisor = scale > 0 ? scale : 1;
  gtk_window_move(popup, pos.x / divisor, pos.y / divisor);
}

}  // namespace melvora::tray
