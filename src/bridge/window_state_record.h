#pragma once
// One window's remembered state as read from ".window-state.json", apart from GTK. The file is
// ours but may be edited or damaged: a value of the wrong type counts as missing, never as an
// error, so a bad file can't stop the app from starting.
#include <optional>

#include "core/json.h"

namespace melvora {

struct RememberedWindow {
  std::optional<int> width, height, x, y;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool operator==(const RememberedWindow&) const = default;
};

RememberedWindow remembered_window(const Json& state);

}  // namespace melvora
