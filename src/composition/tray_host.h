#pragma once
// Connects the tray to the application: its actions (windows, events, exit) and the display
// state the UI's events feed.
#include <memory>

#include "app/application.h"
#include "host_rules/event_handlers.h"
#include "tray/tray.h"
#include "tray/tray_actions.h"
#include "tray/tray_clicks.h"
#include "tray/tray_presenter.h"

namespace melvora {

class TrayHost final : public tray::TrayActions, public composition::TrayDisplay {
 public:
  explicit TrayHost(Application& app);

  // Set-up step 1: the icons must decode (else start-up stops with the returned text); a tray
  // that can't be built only prints its error and the app runs without it.
  Status start(bool dark);
  // Ends the title ticker for good, before the blocking pool it runs on is drained.
  void stop() { presenter_.stop_ticker(); }

  // TrayActions (any thread)
  void bring_main_forward() override { app_.bring_forward("main"); }
  void show_notifications_popup(std::optional<tray::PopupAnchor> anchor) override;
  void toggle_notifications_popup(std::optional<tray::PopupAnchor> anchor) override;
  void hide_notifications_popup() override;
  void emit(std::string_view event, const Json& payload) override { app_.emit(event, payload); }
  void exit(int code) override { app_.exit(code); }

  // TrayDisplay (any thread)
  void set_unread_count(uint64_t count) override { presenter_.set_unread_count(count); }
  void set_timer_state(bool running, int64_t started_at_ms) override {
    presenter_.set_timer_state(running, started_at_ms);
  }
  void set_pomodoro_state(bool running, int64_t started_at_ms, uint64_t work_min,
                          uint64_t break_min) override {
    presenter_.set_pomodoro_state(running, started_at_ms, work_min, break_min);
  }
  void restart_ticker() override { presenter_.restart_ticker(); }
  void refresh_title() override { presenter_.refresh_title(); }
  void set_icon_dark(bool dark) override { presenter_.set_icon_dark(dark); }

 private:
  // Get or create the popup on the GUI thread; null when creation failed.
  GtkWindow* notifications_window();
  void popup(std::optional<tray::PopupAnchor> anchor, bool toggle);

  Application& app_;
  tray::TrayPresenter presenter_;
  tray::TrayClicks clicks_;  // fed only where the status area reports clicks (see tray.h)
  std::unique_ptr<tray::Tray> tray_;
};

}  // namespace melvora
