/*
 * Builds the tray and runs its notifications popup. Display updates pass through this object to
 * the presenter, while tray actions come back through it to the application. Popup requests are
 * posted to the GUI thread, where one window, found by its label, is created on first use and
 * afterwards only hidden and shown.
 */
#include "composition/tray_host.h"

#include "core/clock.h"
#include "core/log.h"

namespace melvora {

TrayHost::TrayHost(Application& app)
    : app_(app),
      presenter_(SystemClock::instance(),
                 [&app](std::function<void()> job) { app.blocking_pool().post(std::move(job)); }),
      clicks_(SystemClock::instance(),
              [&app](std::function<void()> job) { app.blocking_pool().post(std::move(job)); }, *this) {}

Status TrayHost::start(bool dark) {
  auto icons = tray::load_tray_icons();
  if (!icons) return fail(icons.error());
  auto created = tray::Tray::create(*this, *icons, dark, &clicks_);
  if (!created) {
    log_error("Failed to create tray: " + created.error());
    return {};
  }
  // Ownership moves into tray_ first, since the presenter is handed only a raw pointer taken from
  // it.
  tray_ = std::move(*created);
  presenter_.attach(tray_.get());
  return {};
}

GtkWindow* TrayHost::notifications_window() {
  // A hidden popup is still found here, so hiding and reopening keeps the same window.
  if (GtkWindow* existing = app_.window("notifications")) return existing;
  WindowOptions o;
  o.label = "notifications";
  o.title = "Bildirimler";
  o.width = o.min_width = 380;
  o.height = o.min_height = 500;
  o.center = false;
  o.resizable = false;
  o.decorated = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.remember_state = false;
  GtkWindow* w = app_.create_window(o);
  if (!w) {
    const std::string message = "failed to create notification window: window could not be created";
    log_error(message);
    report_message(ReportLevel::Error, "Desktop: " + message);
  }
  return w;
}

void TrayHost::popup(std::optional<tray::PopupAnchor> anchor, bool toggle) {
  // The posted job captures `this`, so this object must outlive jobs still waiting for the GUI
  // thread.
  app_.run_on_main([this, anchor, toggle] {
    GtkWindow* w = notifications_window();
    if (!w) return;
    if (toggle && gtk_widget_get_visible(GTK_WIDGET(w))) {
      gtk_widget_hide(GTK_WIDGET(w));
      return;
    }
    if (anchor) tray::place_popup_window(w, *anchor);
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
  });
}

void TrayHost::show_notifications_popup(std::optional<tray::PopupAnchor> anchor) { popup(anchor, false); }

void TrayHost::toggle_notifications_popup(std::optional<tray::PopupAnchor> anchor) { popup(anchor, true); }

void TrayHost::hide_notifications_popup() {
  app_.run_on_main([this] {
    // Looks the window up directly, so a hide request never creates one.
    if (GtkWindow* w = app_.window("notifications")) gtk_widget_hide(GTK_WIDGET(w));
  });
}

}  // namespace melvora
