#pragma once
// Which display server the session runs: decides how idle time is read and whether a global
// key grab can work at all.
#include <functional>
#include <optional>
#include <string>

namespace melvora::presence {

// Reads one environment variable; unset or not valid UTF-8 counts as absent.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> process_env(const char* name);

// XDG_SESSION_TYPE exactly "wayland", or WAYLAND_DISPLAY set and non-empty.
bool is_wayland(const EnvLookup& env);
bool is_wayland_session();

}  // namespace melvora::presence
