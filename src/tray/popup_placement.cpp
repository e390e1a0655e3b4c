/*
 * Computes the popup's top-left corner in physical pixels from its anchor, the scale and the
 * monitor that contains the anchor's corner.
 */
#include "tray/popup_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace melvora::tray {

int32_t saturate_to_i32(double v) {
  if (std::isnan(v)) return 0;
  // Clamped as a double, since casting an out-of-range value is undefined.
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(v, lo, hi));
}

PopupPosition place_popup(const PopupAnchor& anchor, std::optional<double> scale,
                          std::span<const MonitorRect> monitors) {
  const double s = scale.value_or(kFallbackScale);
  double x = anchor.x, y = anchor.y, w = anchor.width, h = anchor.height;
  if (!anchor.physical) {
    x *= s;
    y *= s;
    w *= s;
    h *= s;
  }
  const double left = std::max(x + w / 2 - (kPopupWidth / 2) * s, 0.0);

  const MonitorRect* monitor = nullptr;
  for (const MonitorRect& m : monitors) {
    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) {
      monitor = &m;
      break;
    }
  }
  double top = 0;
  // At scale 2 on a monitor 2160 high, an icon at y = 2100 gives top = 2100 - 1000 - 8 = 1092.
  // With no monitor found, the popup opens below.
  if (monitor != nullptr && y - monitor->y >= monitor->height / 2) {
    // The icon sits in the lower half (a bottom panel): open above it.
    top = std::max(y - kPopupHeight * s - 8, 0.0);
  } else {
    top = y + h + 4;
  }
  return PopupPosition{saturate_to_i32(left), saturate_to_i32(top)};
}

}  // namespace melvora::tray
