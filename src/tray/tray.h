#pragma once
// The real tray icon "main-tray" on the desktop's status area (AppIndicator / StatusNotifier),
// with its menu, its label (the composed title) and the black or white icon. GUI thread only,
// except set_title and set_icon_dark, which post to the GUI thread.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "tray/popup_placement.h"
#include "tray/tray_actions.h"
#include "tray/tray_icons.h"
#include "tray/tray_presenter.h"

typedef struct _AppIndicator AppIndicator;

namespace melvora::tray {

inline constexpr const char* kTrayId = "main-tray";

class Tray final : public TrayView {
 public:
  // Builds menu, icon (white when `dark`), tooltip and handlers. The error text goes after
  // "Failed to create tray: ". Needs an initialised GTK.
  static Result<std::unique_ptr<Tray>> create(TrayActions& actions, const TrayIcons& icons,
                                              bool dark);
  ~Tray() override;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_title(const std::string& title) override;
  void set_icon_dark(bool dark) override;

  AppIndicator* indicator() const { return indicator_; }
  GtkMenu* menu() const { return menu_; }

 private:
  struct Item {
    Tray* tray;
    std::string id;
  };
  Tray(TrayActions& actions, std::filesystem::path icon_dir);
  static void on_activate(GtkMenuItem* item, gpointer data);
  void handle(const std::string& id);

  TrayActions& actions_;
  std::filesystem::path icon_dir_;
  std::string black_path_, white_path_;
  AppIndicator* indicator_ = nullptr;
  GtkMenu* menu_ = nullptr;
  std::vector<std::unique_ptr<Item>> items_;
};

// The pointer position in physical pixels, as a zero-size anchor; none when unavailable.
std::optional<PopupAnchor> pointer_anchor();

// Moves `popup` by place_popup, reading its scale factor and the monitors from GDK.
void place_popup_window(GtkWindow* popup, const PopupAnchor& anchor);

}  // namespace melvora::tray
