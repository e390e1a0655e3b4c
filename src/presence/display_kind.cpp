/*
 * Decides from environment variables whether the session is Wayland, through a lookup the caller
 * can replace.
 */
#include "presence/display_kind.h"

#include <cstdlib>

#include "core/utf8.h"

namespace melvora::presence {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_wayland(const EnvLookup& env) {
  // Either sign is enough: "x11" here with WAYLAND_DISPLAY at "wayland-0" still counts as Wayland.
  if (env("XDG_SESSION_TYPE") == std::optional<std::string>("wayland")) return true;
  const auto wayland_display = env("WAYLAND_DISPLAY");
  return wayland_display && !wayland_display->empty();
}

bool is_wayland_session() { return is_wayland(&process_env); }

}  // namespace melvora::presence
