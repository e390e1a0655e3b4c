#pragma once
// What the host does with the events it listens to: payload decoding with the record rules
// (required keys, exact JSON types, no repeated keys, object or array form, extra keys
// ignored) and the handlers that feed the tray, the launcher badge, the main window and the
// deep-link inbox. An invalid payload is dropped without any message or effect.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/launcher_badge.h"
#include "deep_link_inbox/deep_link_inbox.h"

namespace melvora::composition {

// The tray's display state and icon, as the handlers drive them. Implemented by the tray; every
// method is safe from any thread and ignores its own failures.
class TrayDisplay {
 public:
  virtual ~TrayDisplay() = default;
  virtual void set_unread_count(uint64_t count) = 0;
  virtual void set_timer_state(bool running, int64_t started_at_ms) = 0;
  virtual void set_pomodoro_state(bool running, int64_t started_at_ms, uint64_t work_min,
                                  uint64_t break_min) = 0;
  virtual void restart_ticker() = 0;
  virtual void refresh_title() = 0;
  // White icon when `dark`, black otherwise; nothing when there is no tray.
  virtual void set_icon_dark(bool dark) = 0;
};

struct BadgePayload {
  uint64_t count = 0;
};
struct ThemePayload {
  bool dark = false;
};
struct TimerPayload {
  bool active = false;
  std::optional<int64_t> started_at_ms;
  std::optional<std::string> task_title;  // accepted, not used by the host
};
struct PomoPayload {
  bool running = false;
  std::optional<int64_t> started_at_ms;
  uint64_t work_min = 0;
  uint64_t break_min = 0;
};
struct NavPayload {
  std::string url;
};

std::optional<BadgePayload> decode_badge_payload(std::string_view json);
std::optional<ThemePayload> decode_theme_payload(std::string_view json);
std::optional<TimerPayload> decode_timer_payload(std::string_view json);
std::optional<PomoPayload> decode_pomo_payload(std::string_view json);
std::optional<NavPayload> decode_nav_payload(std::string_view json);
// The "deep-link://new-url" payload: a JSON array of valid URLs, returned normalised. Anything
// else (not an array, a non-string, an invalid URL) is invalid as a whole.
std::optional<std::vector<std::string>> decode_deep_link_urls(std::string_view json);

void handle_update_tray_badge(std::string_view payload, TrayDisplay& tray, LauncherBadge& badge);
void handle_theme_changed(std::string_view payload, TrayDisplay& tray);
void handle_timer_state(std::string_view payload, TrayDisplay& tray);
void handle_office_pomodoro_state(std::string_view payload, TrayDisplay& tray);
void handle_open_in_main_window(std::string_view payload, AppHandle& app);
void handle_deep_link_new_url(std::string_view payload, AppHandle& app,
                              deep_link_inbox::DeepLinkInbox& inbox);

using EventHandler = std::function<void(const std::string& payload_json)>;
using ListenFn = std::function<void(std::string event, EventHandler handler)>;

// Registers the six handlers through `listen`. The referenced objects must outlive every
// emission that reaches the listeners (the app's Services stop every emitter before they go).
void register_event_handlers(const ListenFn& listen, TrayDisplay& tray, LauncherBadge& badge,
                             AppHandle& app, deep_link_inbox::DeepLinkInbox& inbox);

}  // namespace melvora::composition
