/*
 * Checks how a tray state becomes text, with hand-built snapshots and fixed clock values so that
 * no thread or real time is involved. The tables feed a snapshot and a "now" to compose_title or
 * pomodoro_text and compare the UTF-8 result exactly. The last test goes the other way round,
 * through the setters of TrayDisplayState to its snapshot and its answer on whether anything needs
 * ticking.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tray/tray_state.h"

namespace melvora::tray {
namespace {

constexpr int64_t kEvenSecond = 1'700'000'000'000;  // 1700000000 s: even
constexpr int64_t kOddSecond = kEvenSecond + 1'000;
// The marker follows the parity of the whole second: red on even, hollow on odd. Milliseconds are
// cut off first, so kEvenSecond + 1'999 still lies in the odd second and gives the hollow one.
const std::string kRed = "\xF0\x9F\x94\xB4";
const std::string kHollow = "\xE2\xAD\x95";
const std::string kDot = "\xC2\xB7";

// The start is an absolute time, so callers subtract the elapsed time from the "now" they will
// pass. Count and timer keep their defaults.
DisplaySnapshot pomodoro(uint64_t work, uint64_t brk, int64_t started_at_ms) {
  DisplaySnapshot s;
  s.pomodoro_running = true;
  s.pomodoro_started_at_ms = started_at_ms;
  s.work_minutes = work;
  s.break_minutes = brk;
  return s;
}

// Takes the snapshot by value, so one base such as work_1230 can serve several rows unchanged.
DisplaySnapshot with(DisplaySnapshot s, uint64_t count, bool timer) {
  s.unread_count = count;
  s.timer_running = timer;
  if (timer) s.timer_started_at_ms = 1;
  return s;
}

struct TitleCase {
  const char* name;
  DisplaySnapshot state;
  int64_t now_ms;
  std::string title;
};

TEST(TrayTitle, ComposesCountMarkerAndPomodoro) {
  const DisplaySnapshot none;
  // 25/5 pomodoro with 12:30 of work left, and one with 3:10 of break left.
  const DisplaySnapshot work_1230 = pomodoro(25, 5, kEvenSecond - 750'000);
  // 1610 s have elapsed: 1500 s of work, then 110 s of the 300 s break, which leaves 190 s or
  // 03:10. The start is relative to kOddSecond, so its row must use that same "now".
  const DisplaySnapshot break_0310 = pomodoro(25, 5, kOddSecond - 1'610'000);
  // In the huge row 100 s are gone from 18446744073709551615 minutes, and taking off 1:40 leaves
  // ...613:20.
  const TitleCase cases[] = {
      {"count, red marker, work", with(work_1230, 3, true), kEvenSecond, "3  " + kRed + "  Odak 12:30"},
      {"hollow marker, break", with(break_0310, 0, true), kOddSecond, kHollow + "  Mola 03:10"},
      {"marker alone", with(none, 0, true), kEvenSecond, kRed},
      {"marker blinks next second", with(none, 0, true), kEvenSecond + 1'999, kHollow},
      {"count, dot, pomodoro", with(work_1230, 3, false), kEvenSecond, "3  " + kDot + "  Odak 12:30"},
      {"count alone", with(none, 3, false), kEvenSecond, "3"},
      {"count five", with(none, 5, false), kEvenSecond, "5"},
      {"pomodoro alone", with(work_1230, 0, false), kEvenSecond, "Odak 12:30"},
      {"nothing", none, kEvenSecond, ""},
      {"count 2, ten minutes of work left",
       with(pomodoro(25, 5, kEvenSecond - 15 * 60'000), 2, false), kEvenSecond,
       "2  " + kDot + "  Odak 10:00"},
      {"running pomodoro without start shows no countdown", with(pomodoro(25, 5, 0), 4, false),
       kEvenSecond, "4"},
      {"zero-length cycle is not active", with(pomodoro(0, 0, kEvenSecond - 1), 0, false),
       kEvenSecond, ""},
      {"stopped pomodoro", with([] { auto s = pomodoro(25, 5, kEvenSecond - 1); s.pomodoro_running = false; return s; }(), 0, false),
       kEvenSecond, ""},
      {"before the start counts as elapsed 0", pomodoro(25, 5, kEvenSecond + 60'000), kEvenSecond,
       "Odak 25:00"},
      {"long phases keep all digits", pomodoro(125, 5, kEvenSecond), kEvenSecond, "Odak 125:00"},
      {"break-only cycle", pomodoro(0, 5, kEvenSecond - 60'000), kEvenSecond, "Mola 04:00"},
      {"partial seconds are dropped", pomodoro(25, 5, kEvenSecond - 1'999), kEvenSecond, "Odak 24:59"},
      // Minute counts this large wrapped the cycle to zero in 64 bits (a division by zero).
      {"huge minutes do not wrap",
       pomodoro(std::numeric_limits<uint64_t>::max(), 1, kEvenSecond - 100'000), kEvenSecond,
       "Odak 18446744073709551613:20"},
  };
  for (const TitleCase& c : cases) {
    EXPECT_EQ(compose_title(c.state, c.now_ms), c.title) << c.name;
  }
}

// Phase boundaries belong to the phase that begins: 25:00 elapsed is already a full break, 30:00 a
// full work phase. Later cycles wrap, so 31 minutes is 1 minute into the second cycle and shows
// 24:00.
TEST(TrayTitle, PomodoroExamples) {
  struct Example {
    int64_t started_ago_s;
    const char* text;
  } const examples[] = {
      {24 * 60 + 30, "Odak 00:30"}, {26 * 60, "Mola 04:00"}, {31 * 60, "Odak 24:00"},
      {25 * 60, "Mola 05:00"},      {30 * 60, "Odak 25:00"}, {0, "Odak 25:00"},
      {1, "Odak 24:59"},
  };
  for (const Example& e : examples) {
    const DisplaySnapshot s = pomodoro(25, 5, kEvenSecond - e.started_ago_s * 1000);
    EXPECT_EQ(pomodoro_text(s, kEvenSecond), e.text) << e.started_ago_s;
  }
}

TEST(TrayTitle, DisplayStateRoundTripsAndKnowsWhenToTick) {
  TrayDisplayState state;
  EXPECT_FALSE(state.anything_ticking());
  state.set_unread_count(7);
  state.set_pomodoro(true, 0, 25, 5);
  EXPECT_FALSE(state.anything_ticking()) << "no start time: not active";
  state.set_pomodoro(true, 1000, 25, 5);
  EXPECT_TRUE(state.anything_ticking());
  // The pomodoro is stopped first, so the timer alone must make the next check true.
  state.set_pomodoro(false, 0, 25, 5);
  state.set_timer(true, 42);
  EXPECT_TRUE(state.anything_ticking());
  const DisplaySnapshot s = state.snapshot();
  EXPECT_EQ(s.unread_count, 7u);
  EXPECT_TRUE(s.timer_running);
  EXPECT_EQ(s.timer_started_at_ms, 42);
  // The phase lengths are kept although the pomodoro was stopped.
  EXPECT_EQ(s.work_minutes, 25u);
  EXPECT_EQ(s.break_minutes, 5u);
}

}  // namespace
}  // namespace melvora::tray
