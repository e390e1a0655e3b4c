#pragma once
// Seconds since the user last touched keyboard or pointer: GNOME's idle monitor under Wayland,
// the X screen-saver extension otherwise, 0 whenever neither can answer.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace melvora::presence {

// Longest a query may take (bus or X connection plus the request); hitting it answers 0.
inline constexpr std::chrono::milliseconds kIdleQueryLimit{2000};

// The `get_idle_seconds` command. Never fails and never throws.
uint64_t get_idle_seconds();
uint64_t get_idle_seconds(std::chrono::milliseconds limit);

// "GetIdletime" of org.gnome.Mutter.IdleMonitor on the session bus, in milliseconds.
std::optional<uint64_t> mutter_idle_ms(std::chrono::milliseconds limit);

// The idle field of the screen-saver information of the default root window, in milliseconds.
std::optional<uint64_t> x11_idle_ms(const std::string& display_name, std::chrono::milliseconds limit);

}  // namespace melvora::presence
