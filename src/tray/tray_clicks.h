#pragma once
// Click rules for desktops whose status area reports clicks on the icon: one left click toggles
// the notifications popup after a 300 ms grace period, two within it bring the main window
// forward instead. (The AppIndicator host reports menu activations only, so the tray does not
// feed this today; it stays ready for a host that reports clicks.)
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "core/clock.h"
#include "tray/popup_placement.h"
#include "tray/tray_actions.h"

namespace melvora::tray {

inline constexpr int64_t kDoubleClickMs = 300;

class TrayClicks {
 public:
  using Post = std::function<void(std::function<void()>)>;  // runs a job on the blocking pool

  TrayClicks(Clock& clock, Post post, TrayActions& actions)
      : clock_(clock), post_(std::move(post)), actions_(actions) {}

  // The left button was released over the icon, whose rectangle is `icon`.
  void on_left_release(const PopupAnchor& icon);
  // The desktop reported a double click on the icon.
  void on_double_click();

 private:
  int64_t now_ms();
  void double_click_action();
  void after_grace_period(int64_t recorded);

  Clock& clock_;
  Post post_;
  TrayActions& actions_;

  std::mutex click_mutex_;  // guards the two click times; 0 means none
  int64_t last_single_ms_ = 0;
  int64_t last_double_ms_ = 0;

  std::mutex anchor_mutex_;  // guards the popup anchor; never held with click_mutex_
  std::optional<PopupAnchor> anchor_;
};

}  // namespace melvora::tray
