#include "tray/tray_state.h"

#include <vector>

namespace melvora::tray {
namespace {

// Minutes arrive from the UI unchecked; 128-bit arithmetic keeps huge values from wrapping the
// cycle to zero (a division by zero) or to a wrong phase.
__extension__ typedef unsigned __int128 U128;
__extension__ typedef __int128 I128;

constexpr const char* kMarkerOn = "\xF0\x9F\x94\xB4";   // 🔴
constexpr const char* kMarkerOff = "\xE2\xAD\x95";      // ⭕
constexpr const char* kDot = "\xC2\xB7";                // ·
constexpr const char* kSeparator = "  ";

std::string two_digits(U128 v) {
  // Minutes may exceed 99 (a 125-minute phase shows 125:00); print every digit.
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += kSeparator;
    out += p;
  }
  return out;
}

}  // namespace

void TrayDisplayState::set_unread_count(uint64_t count) { unread_count_.exchange(count); }

void TrayDisplayState::set_timer(bool running, int64_t started_at_ms) {
  timer_running_.exchange(running);
  timer_started_at_ms_.exchange(started_at_ms);
}

void TrayDisplayState::set_pomodoro(bool running, int64_t started_at_ms, uint64_t work_minutes,
                                    uint64_t break_minutes) {
  pomodoro_running_.exchange(running);
  pomodoro_started_at_ms_.exchange(started_at_ms);
  work_minutes_.exchange(work_minutes);
  break_minutes_.exchange(break_minutes);
}

DisplaySnapshot TrayDisplayState::snapshot() const {
  DisplaySnapshot s;
  s.unread_count = unread_count_.load();
  s.timer_running = timer_running_.load();
  s.timer_started_at_ms = timer_started_at_ms_.load();
  s.pomodoro_running = pomodoro_running_.load();
  s.pomodoro_started_at_ms = pomodoro_started_at_ms_.load();
  s.work_minutes = work_minutes_.load();
  s.break_minutes = break_minutes_.load();
  return s;
}

bool TrayDisplayState::anything_ticking() const {
  const DisplaySnapshot s = snapshot();
  return s.timer_running || pomodoro_active(s);
}

bool pomodoro_active(const DisplaySnapshot& s) {
  return s.pomodoro_running && s.pomodoro_started_at_ms != 0 &&
         (s.work_minutes != 0 || s.break_minutes != 0);
}

std::string pomodoro_text(const DisplaySnapshot& s, int64_t now_ms) {
  if (!pomodoro_active(s)) return {};
  const U128 work = static_cast<U128>(s.work_minutes) * 60;
  const U128 cycle = (static_cast<U128>(s.work_minutes) + s.break_minutes) * 60;
  // Whole seconds since the start; the difference is taken in 128 bits so extreme start values
  // cannot overflow.
  const I128 diff_ms = static_cast<I128>(now_ms) - s.pomodoro_started_at_ms;
  const U128 elapsed_total = diff_ms > 0 ? static_cast<U128>(diff_ms / 1000) : 0;
  const U128 elapsed = elapsed_total % cycle;
  const bool work_phase = elapsed < work;
  const U128 remaining = work_phase ? work - elapsed : cycle - elapsed;
  return std::string(work_phase ? "Odak " : "Mola ") + two_digits(remaining / 60) + ":" +
         two_digits(remaining % 60);
}

std::string compose_title(const DisplaySnapshot& s, int64_t now_ms) {
  const std::string count = s.unread_count > 0 ? std::to_string(s.unread_count) : std::string();
  const std::string pomodoro = pomodoro_text(s, now_ms);
  std::vector<std::string> parts;
  if (s.timer_running) {
    // Floor division so the blink stays regular even for times before 1970.
    const int64_t second = now_ms >= 0 ? now_ms / 1000 : -((-now_ms + 999) / 1000);
    if (!count.empty()) parts.push_back(count);
    parts.push_back(second % 2 == 0 ? kMarkerOn : kMarkerOff);
    if (!pomodoro.empty()) parts.push_back(pomodoro);
  } else if (!count.empty() && !pomodoro.empty()) {
    parts = {count, kDot, pomodoro};
  } else if (!count.empty()) {
    parts.push_back(count);
  } else if (!pomodoro.empty()) {
    parts.push_back(pomodoro);
  }
  return join(parts);
}

}  // namespace melvora::tray
