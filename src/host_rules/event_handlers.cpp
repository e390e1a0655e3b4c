/*
 * Turns the JSON text of six host events into typed records and passes the values on to the tray,
 * the launcher badge, the main window and the deep-link inbox. Five decoders give decode_record a
 * table of fields and read its result by position; the deep-link list is parsed on its own. A
 * handler decodes before it calls anything, so a refused payload leaves no half-applied state.
 * Nothing is kept here between events, and the listeners hold references to the objects they
 * drive.
 */
#include "host_rules/event_handlers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "core/json.h"
#include "core/strict_json.h"
#include "deep_link_inbox/url_normalize.h"

namespace melvora::composition {
namespace {

constexpr const char* kMainWindow = "main";

enum class Kind { UInt, Int, Bool, String };

// The order of a table of these is part of the format: it sets the positions in the array form and
// the indexes the decoders read.
struct Field {
  const char* key;
  Kind kind;
  bool required;  // optional fields also accept null
};

bool has_kind(const Json& v, Kind kind) {
  switch (kind) {
    case Kind::UInt:
      return v.is_number_unsigned();
    case Kind::Int:
      // An unsigned value also counts as an integer, and one above the int64_t maximum would
      // change when read as int64_t, so 9223372036854775808 is refused while 9223372036854775807
      // passes.
      return v.is_number_integer() &&
             (!v.is_number_unsigned() ||
              v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    case Kind::Bool:
      return v.is_boolean();
    case Kind::String:
      return v.is_string();
  }
  return false;
}

// Parses `text` and returns one value per field (null for an absent optional one), or nothing
// when the payload breaks a rule of the record.
std::optional<std::vector<Json>> decode_record(std::string_view text,
                                               std::span<const Field> fields) {
  // The record's own keys may not repeat; keys it ignores may.
  const auto own_key = [&](std::string_view key) {
    return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return key == f.key; });
  };
  auto parsed = parse_strict_json(text, own_key);
  if (!parsed) return std::nullopt;
  const Json& doc = *parsed;

  std::vector<Json> values;
  if (doc.is_object()) {
    // Values are added in table order, whatever the order of the keys in the object, so callers
    // can index them.
    for (const auto& f : fields) {
      auto it = doc.find(f.key);
      // An optional null becomes the same null value as an absent key. A required null goes on to
      // has_kind, which refuses it because no kind matches null.
      if (it == doc.end() || (!f.required && it->is_null())) {
        if (f.required) return std::nullopt;
        values.emplace_back(nullptr);
      } else if (has_kind(*it, f.kind)) {
        values.push_back(*it);
      } else {
        return std::nullopt;
      }
    }
  } else if (doc.is_array()) {
    // The array form has no way to leave a field out: a timer record sent as [true] is refused,
    // while [true,null,null] gives the same result as {"active":true}.
    if (doc.size() != fields.size()) return std::nullopt;
    for (size_t i = 0; i < fields.size(); ++i) {
      const Json& v = doc[i];
      if (!fields[i].required && v.is_null()) {
        values.emplace_back(nullptr);
      } else if (has_kind(v, fields[i].kind)) {
        values.push_back(v);
      } else {
        return std::nullopt;
      }
    }
  } else {
    return std::nullopt;
  }
  return values;
}

// Relies on has_kind having checked the type already, so get does not meet a value of another
// type.
template <class T>
std::optional<T> opt(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<T>();
}

}  // namespace

std::optional<BadgePayload> decode_badge_payload(std::string_view json) {
  static constexpr std::array<Field, 1> kFields{{{"count", Kind::UInt, true}}};
  auto v = decode_record(json, kFields);
  if (!v) return std::nullopt;
  return BadgePayload{(*v)[0].get<uint64_t>()};
}

std::optional<ThemePayload> decode_theme_payload(std::string_view json) {
  static constexpr std::array<Field, 1> kFields{{{"dark", Kind::Bool, true}}};
  auto v = decode_record(json, kFields);
  if (!v) return std::nullopt;
  return ThemePayload{(*v)[0].get<bool>()};
}

// Index 1 is startedAtMs and index 2 is taskTitle, so a change to the table's order must be
// matched in the return line.
std::optional<TimerPayload> decode_timer_payload(std::string_view json) {
  static constexpr std::array<Field, 3> kFields{{{"active", Kind::Bool, true},
                                                 {"startedAtMs", Kind::Int, false},
                                                 {"taskTitle", Kind::String, false}}};
  auto v = decode_record(json, kFields);
  if (!v) return std::nullopt;
  return TimerPayload{(*v)[0].get<bool>(), opt<int64_t>((*v)[1]), opt<std::string>((*v)[2])};
}

// workMin and breakMin are required even when running is false; startedAtMs may be missing or
// null.
std::optional<PomoPayload> decode_pomo_payload(std::string_view json) {
  static constexpr std::array<Field, 4> kFields{{{"running", Kind::Bool, true},
                                                 {"startedAtMs", Kind::Int, false},
                                                 {"workMin", Kind::UInt, true},
                                                 {"breakMin", Kind::UInt, true}}};
  auto v = decode_record(json, kFields);
  if (!v) return std::nullopt;
  return PomoPayload{(*v)[0].get<bool>(), opt<int64_t>((*v)[1]), (*v)[2].get<uint64_t>(),
                     (*v)[3].get<uint64_t>()};
}

std::optional<NavPayload> decode_nav_payload(std::string_view json) {
  static constexpr std::array<Field, 1> kFields{{{"url", Kind::String, true}}};
  auto v = decode_record(json, kFields);
  if (!v) return std::nullopt;
  return NavPayload{(*v)[0].get<std::string>()};
}

// With exceptions off, malformed text gives a discarded value instead of a throw. One bad item
// refuses the whole list, while an empty array gives an empty list, not a failure.
std::optional<std::vector<std::string>> decode_deep_link_urls(std::string_view json) {
  Json doc = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : doc) {
    if (!item.is_string()) return std::nullopt;
    auto url = deep_link_inbox::normalize_link(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

void handle_update_tray_badge(std::string_view payload, TrayDisplay& tray, LauncherBadge& badge) {
  auto p = decode_badge_payload(payload);
  if (!p) return;
  tray.set_unread_count(p->count);
  tray.refresh_title();
  // Zero is passed as no value instead of as a count of 0; a count of 3 is passed as 3.
  badge.set_count(p->count > 0 ? std::optional<uint64_t>(p->count) : std::nullopt);
}

void handle_theme_changed(std::string_view payload, TrayDisplay& tray) {
  auto p = decode_theme_payload(payload);
  if (!p) return;
  tray.set_icon_dark(p->dark);
}

void handle_timer_state(std::string_view payload, TrayDisplay& tray) {
  auto p = decode_timer_payload(payload);
  if (!p) return;
  // An inactive timer is given start 0 even when the payload carries one, and an active timer
  // without a start also gets 0. The state is set first so that the ticker and title calls come
  // after the new values.
  tray.set_timer_state(p->active, p->active ? p->started_at_ms.value_or(0) : 0);
  tray.restart_ticker();
  tray.refresh_title();
}

void handle_office_pomodoro_state(std::string_view payload, TrayDisplay& tray) {
  auto p = decode_pomo_payload(payload);
  if (!p) return;
  bool running = false;
  int64_t started = 0;
  // A missing start and a start of 0 both mean not running. Passing this test also proves that the
  // optional holds a value, which the dereference below needs. With startedAtMs 1000 and workMin
  // 25 the tray gets running and 1000; with workMin 0 it gets not running and 0.
  if (p->running && p->started_at_ms.value_or(0) != 0) {
    // A zero-length work phase has nothing to count down.
    running = p->work_min != 0;
    started = running ? *p->started_at_ms : 0;
  }
  // Both lengths are passed on even when nothing runs.
  tray.set_pomodoro_state(running, started, p->work_min, p->break_min);
  tray.restart_ticker();
  tray.refresh_title();
}

void handle_open_in_main_window(std::string_view payload, AppHandle& app) {
  auto p = decode_nav_payload(payload);
  if (!p) return;
  // No navigation is sent when bring_forward returns false.
  if (!app.bring_forward(kMainWindow)) return;
  app.emit("navigate", Json(p->url));
}

void handle_deep_link_new_url(std::string_view payload, AppHandle& app,
                              deep_link_inbox::DeepLinkInbox& inbox) {
  auto urls = decode_deep_link_urls(payload);
  if (!urls || urls->empty()) return;
  // The result is not checked, unlike in handle_open_in_main_window: the link is offered to the
  // inbox either way, and navigate is emitted only when offer hands a link back.
  app.bring_forward(kMainWindow);
  // offer() has released the inbox lock by the time we emit.
  if (auto now = inbox.offer(std::move(urls->front()))) app.emit("navigate", Json(*now));
}

void register_event_handlers(const ListenFn& listen, TrayDisplay& tray, LauncherBadge& badge,
                             AppHandle& app, deep_link_inbox::DeepLinkInbox& inbox) {
  listen("deep-link://new-url",
         [&app, &inbox](const std::string& p) { handle_deep_link_new_url(p, app, inbox); });
  listen("update-tray-badge",
         [&tray, &badge](const std::string& p) { handle_update_tray_badge(p, tray, badge); });
  listen("theme-changed", [&tray](const std::string& p) { handle_theme_changed(p, tray); });
  listen("timer-state", [&tray](const std::string& p) { handle_timer_state(p, tray); });
  listen("office-pomodoro-state",
         [&tray](const std::string& p) { handle_office_pomodoro_state(p, tray); });
  listen("open-in-main-window",
         [&app](const std::string& p) { handle_open_in_main_window(p, app); });
}

}  // namespace melvora::composition
