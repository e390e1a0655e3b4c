#include "tray/tray_clicks.h"

#include <chrono>

namespace melvora::tray {
namespace {
// A recorded time counts when it lies before `now` by less than the double-click window.
bool within_window(int64_t recorded, int64_t now) {
  return recorded != 0 && now >= recorded && now - recorded < kDoubleClickMs;
}
}  // namespace

int64_t TrayClicks::now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch())
      .count();
}

void TrayClicks::on_left_release(const PopupAnchor& icon) {
  const int64_t now = now_ms();
  enum { Ignore, Double, Single } kind = Single;
  {
    std::lock_guard lock(click_mutex_);
    if (within_window(last_double_ms_, now)) {
      last_double_ms_ = 0;  // the tail of a reported double click
      kind = Ignore;
    } else if (within_window(last_single_ms_, now)) {
      last_single_ms_ = 0;
      kind = Double;
    } else {
      last_single_ms_ = now;
    }
  }
  if (kind == Ignore) return;
  if (kind == Double) {
    double_click_action();
    return;
  }
  {
    std::lock_guard lock(anchor_mutex_);
    anchor_ = icon;
  }
  post_([this, now] { after_grace_period(now); });
}

void TrayClicks::on_double_click() {
  const int64_t now = now_ms();
  {
    std::lock_guard lock(click_mutex_);
    last_double_ms_ = now;
    last_single_ms_ = 0;
  }
  double_click_action();
}

void TrayClicks::double_click_action() {
  {
    std::lock_guard lock(anchor_mutex_);
    anchor_.reset();
  }
  actions_.hide_notifications_popup();
  actions_.bring_main_forward();
}

void TrayClicks::after_grace_period(int64_t recorded) {
  clock_.sleep_for(std::chrono::milliseconds(kDoubleClickMs));
  {
    std::lock_guard lock(click_mutex_);
    // A second click or a double click replaced or cleared the record: not a single click.
    if (last_single_ms_ != recorded) return;
    last_single_ms_ = 0;
  }
  std::optional<PopupAnchor> anchor;
  {
    std::lock_guard lock(anchor_mutex_);
    anchor.swap(anchor_);
  }
  actions_.toggle_notifications_popup(anchor);
}

}  // namespace melvora::tray
