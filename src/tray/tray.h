#pragma once
// The real tray icon "main-tray" on the desktop's status area (AppIndicator / StatusNotifier),
// with its menu, its label (the composed title) and the black or white icon. GUI thread only,
// except set_title and set_icon_dark, which only post to the GUI thread; the posted work holds the
// tray weakly and reads nothing of it elsewhere. Destroy it on the GUI thread.
//
// Where a status-area host runs (a StatusNotifierWatcher owns its name at start), the tray is our
// own StatusNotifierItem with the menu over dbusmenu, so that clicks on the icon reach the click
// rules; it replaces the indicator rather than joining it, so the panel shows one icon. Elsewhere
// the indicator library keeps serving (including its fallback for XEmbed trays), menu only.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/glib_handles.h"
#include "core/result.h"
#include "tray/popup_placement.h"
#include "tray/status_notifier_item.h"
#include "tray/tray_clicks.h"
#include "tray/tray_actions.h"
#include "tray/tray_icons.h"
#include "tray/tray_presenter.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace melvora::tray {

inline constexpr const char* kTrayId = "main-tray";

class Tray final : public TrayView {
 public:
  // Builds menu, icon (white when `dark`), tooltip and handlers. The error text goes after
  // "Failed to create tray: ". Needs an initialised GTK. `clicks` receives the icon's clicks
  // where the desktop reports them; it must outlive the tray.
  static Result<std::unique_ptr<Tray>> create(TrayActions& actions, const TrayIcons& icons,
                                              bool dark, TrayClicks* clicks = nullptr);
  ~Tray() override;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_title(const std::string& title) override;
  void set_icon_dark(bool dark) override;

  AppIndicator* indicator() const { return indicator_.get(); }  // null while our own item serves
  StatusNotifierItem* status_item() const { return item_.get(); }
  GtkMenu* menu() const { return menu_.get(); }

 private:
  struct Item {
    Tray* tray;
    std::string id;
  };
  Tray(TrayActions& actions, std::filesystem::path icon_dir);
  static void on_activate(GtkMenuItem* item, gpointer data);
  static void on_dbusmenu_activated(DbusmenuMenuitem* item, guint timestamp, gpointer data);
  void handle(const std::string& id);
  Status start_status_item(GDBusConnection* bus, const TrayIcons& icons, bool dark);
  void start_indicator(bool dark);
  void on_icon_activated(int32_t x, int32_t y);
  void show_title(const std::string& title);  // GUI thread
  void show_icon(bool dark);                  // GUI thread

  TrayActions& actions_;
  std::filesystem::path icon_dir_;
  std::string black_path_, white_path_;
  TrayClicks* clicks_ = nullptr;
  glib::GObjectPtr<AppIndicator> indicator_;
  std::shared_ptr<StatusNotifierItem> item_;
  SniIcon black_icon_, white_icon_;
  glib::GObjectPtr<DbusmenuServer> menu_server_;
  glib::GObjectPtr<DbusmenuMenuitem> menu_root_;
  glib::GObjectPtr<GtkMenu> menu_;
  std::vector<std::unique_ptr<Item>> items_;
  // What posted work holds, weakly; reset first thing in the destructor.
  std::shared_ptr<Tray*> alive_;
};

// The pointer position in physical pixels, as a zero-size anchor; none when unavailable.
std::optional<PopupAnchor> pointer_anchor();

// Moves `popup` by place_popup, reading its scale factor and the monitors from GDK.
void place_popup_window(GtkWindow* popup, const PopupAnchor& anchor);

}  // namespace melvora::tray
