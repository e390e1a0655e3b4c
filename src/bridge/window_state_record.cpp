/*
 * Turns the parsed window-state JSON into a RememberedWindow, judging each key by itself so that
 * one bad value leaves the others usable.
 */
#include "bridge/window_state_record.h"

#include <limits>

namespace melvora {

RememberedWindow remembered_window(const Json& state) {
  RememberedWindow w;
  if (!state.is_object()) return w;
  auto number = [&](const char* key) -> std::optional<int> {
    auto it = state.find(key);
    if (it == state.end() || !it->is_number_integer()) return std::nullopt;
    const auto v = it->get<int64_t>();
    // The range is tested on the 64-bit value before narrowing: 3000000000 is dropped instead of
    // becoming a negative width.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
  };
  auto flag = [&](const char* key, bool fallback) {
    auto it = state.find(key);
    return it != state.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  w.width = number("width");
  w.height = number("height");
  w.x = number("x");
  w.y = number("y");
  w.maximized = flag("maximized", false);
  w.fullscreen = flag("fullscreen", false);
  w.decorated = flag("decorated", true);
  return w;
}

}  // namespace melvora
