#pragma once
// What the tray asks of the application. The application implements it; every method may be
// called from any thread and carries out window work on the GUI thread, ignoring failures.
#include <optional>
#include <string_view>

#include "core/json.h"
#include "tray/popup_placement.h"

namespace melvora::tray {

class TrayActions {
 public:
  virtual ~TrayActions() = default;
  // Show, unminimize and focus the "main" window.
  virtual void bring_main_forward() = 0;
  // Get or create the "notifications" window, move it by `place_popup` when an anchor is given,
  // then show and focus it.
  virtual void show_notifications_popup(std::optional<PopupAnchor> anchor) = 0;
  // Get or create the popup; hide it when visible, else place it at the anchor, show and focus.
  virtual void toggle_notifications_popup(std::optional<PopupAnchor> anchor) = 0;
  // Hide the popup if it exists (never creates it).
  virtual void hide_notifications_popup() = 0;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void exit(int code) = 0;
};

}  // namespace melvora::tray
