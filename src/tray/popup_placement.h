#pragma once
// Where the notifications popup opens: centred under (or above) the tray icon or the pointer.
#include <cstdint>
#include <optional>
#include <span>

namespace melvora::tray {

// The rectangle the popup is anchored to: a clicked icon, or the pointer with zero size.
struct PopupAnchor {
  double x = 0, y = 0, width = 0, height = 0;
  bool physical = false;  // already in physical pixels; else logical, scaled on placement
};

// A monitor's area in physical pixels.
struct MonitorRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct PopupPosition {
  int32_t x = 0, y = 0;  // physical pixels
  bool operator==(const PopupPosition&) const = default;
};

inline constexpr double kPopupWidth = 380;   // logical pixels
inline constexpr double kPopupHeight = 500;  // logical pixels
inline constexpr double kFallbackScale = 2.0;

// Saturating conversion; not-a-number gives 0.
int32_t saturate_to_i32(double v);

// Top-left corner of the popup. `scale` is the popup window's scale factor when known.
PopupPosition place_popup(const PopupAnchor& anchor, std::optional<double> scale,
                          std::span<const MonitorRect> monitors);

}  // namespace melvora::tray
