#pragma once
// Our own StatusNotifierItem on the session bus. The indicator library forwards only menu
// choices, never clicks on the icon; exporting the item ourselves lets a status-area host call
// Activate, which feeds the click rules. The menu itself travels over dbusmenu (see tray.cpp).
// GUI thread only: the bus calls arrive on the default main context.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/glib_handles.h"
#include "core/result.h"

namespace melvora::tray {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";

// A status-area host is present: someone owns the StatusNotifierWatcher name right now.
bool status_notifier_watcher_present(GDBusConnection* bus);

struct SniIcon {
  std::string theme_path;  // folder holding <name>.png, for hosts that load icons by name
  std::string name;
  int width = 0, height = 0;
  std::string argb;  // the same picture as ARGB32 in network byte order, for hosts that want pixels
};

// Decodes a PNG into an SniIcon named `name` inside `theme_path`; empty pixels on failure.
SniIcon make_sni_icon(const std::string& png, std::string theme_path, std::string name);

class StatusNotifierItem {
 public:
  struct Callbacks {
    std::function<void(int32_t x, int32_t y)> activate;      // primary click, screen position
    std::function<void(int32_t x, int32_t y)> context_menu;  // hosts that do not read our menu
  };

  // Exports the item on `bus`, takes a name of its own and registers it with the watcher, now
  // and each time a watcher (re)appears, e.g. after the panel restarts.
  static Result<std::shared_ptr<StatusNotifierItem>> create(GDBusConnection* bus, std::string id,
                                                            std::string title, SniIcon icon,
                                                            Callbacks callbacks);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The live title: shown beside the icon by hosts that show labels, and in the tooltip.
  void set_label(const std::string& label);
  void set_icon(SniIcon icon);

  const std::string& bus_name() const { return bus_name_; }
  const std::string& label() const { return label_; }
  const SniIcon& icon() const { return icon_; }

 private:
  StatusNotifierItem(GDBusConnection* bus, std::string id, std::string title, SniIcon icon,
                     Callbacks callbacks);
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError** error, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  void signal(const char* name, GVariant* params = nullptr);
  GVariant* pixmap() const;

  glib::GObjectPtr<GDBusConnection> bus_;
  std::string id_, title_;
  SniIcon icon_;
  Callbacks callbacks_;
  std::string label_;
  std::string bus_name_;
  guint registration_ = 0;
  guint watch_ = 0;
};

}  // namespace melvora::tray
