#pragma once
// The two 44 x 44 RGBA tray icons compiled into the binary.
#include <string>

#include "core/result.h"

namespace melvora::tray {

inline constexpr int kTrayIconSize = 44;

struct TrayIcons {
  std::string black_png;  // light theme, or no theme reported
  std::string white_png;  // dark theme
};

// Reads and decodes both embedded icons. Fails with "Failed to load tray icon", which stops
// start-up: it only happens when the build itself is broken.
Result<TrayIcons> load_tray_icons();

// Decodes one PNG and checks it is a 44 x 44 RGBA image.
bool is_valid_tray_icon(const std::string& png);

}  // namespace melvora::tray
