#pragma once
// What the tray shows: the display numbers written by the UI's events, and the pure composition
// of the short title next to the icon from them.
#include <atomic>
#include <cstdint>
#include <string>

namespace melvora::tray {

// A consistent-enough copy of the display state for one title composition.
struct DisplaySnapshot {
  uint64_t unread_count = 0;
  bool timer_running = false;
  int64_t timer_started_at_ms = 0;
  bool pomodoro_running = false;
  int64_t pomodoro_started_at_ms = 0;
  uint64_t work_minutes = 0;
  uint64_t break_minutes = 0;
};

// Process-wide display state. Every field is an atomic; writers use sequentially consistent
// exchanges so event handlers on any thread never need a lock.
class TrayDisplayState {
 public:
  void set_unread_count(uint64_t count);
  void set_timer(bool running, int64_t started_at_ms);
  void set_pomodoro(bool running, int64_t started_at_ms, uint64_t work_minutes,
                    uint64_t break_minutes);

  DisplaySnapshot snapshot() const;
  // Timer running, or pomodoro active: something for the ticker to count.
  bool anything_ticking() const;

 private:
  std::atomic<uint64_t> unread_count_{0};
  std::atomic<bool> timer_running_{false};
  std::atomic<int64_t> timer_started_at_ms_{0};
  std::atomic<bool> pomodoro_running_{false};
  std::atomic<int64_t> pomodoro_started_at_ms_{0};
  std::atomic<uint64_t> work_minutes_{0};
  std::atomic<uint64_t> break_minutes_{0};
};

// Running, with a start time, and a cycle longer than zero.
bool pomodoro_active(const DisplaySnapshot& s);

// "Odak mm:ss" / "Mola mm:ss" for an active pomodoro at `now_ms`, else empty.
std::string pomodoro_text(const DisplaySnapshot& s, int64_t now_ms);

// The tray title at wall-clock time `now_ms` (milliseconds since 1970); empty means no title.
std::string compose_title(const DisplaySnapshot& s, int64_t now_ms);

}  // namespace melvora::tray
