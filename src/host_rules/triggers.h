#pragma once
// The host's timed events: four periodic triggers that drive the UI's polling, and the resume
// detector that notices a suspend through a jump of the wall clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>
#include <string_view>

#include "core/clock.h"
#include "core/event_sink.h"

namespace melvora::composition {

struct Trigger {
  std::string_view event;
  std::chrono::milliseconds period;
};

inline constexpr Trigger kTriggers[] = {
    {"trigger-notification-poll", std::chrono::seconds(30)},
    {"trigger-pomodoro-sync", std::chrono::seconds(60)},
    {"trigger-timer-sync", std::chrono::seconds(30)},
    {"trigger-presence-heartbeat", std::chrono::seconds(60)},
};

inline constexpr std::chrono::milliseconds kResumeTick = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kResumeGap = std::chrono::seconds(20);

// Sleeps one period, emits `trigger.event` with a null payload, repeats; until `stop` is
// requested, or `rounds` times (tests).
void run_trigger(EventSink& sink, Clock& clock, const Trigger& trigger,
                 std::optional<uint64_t> rounds = std::nullopt, std::stop_token stop = {});

// Ticks every 5 s and emits "app-resumed" when the wall clock moved on more than 20 s since the
// previous tick; a clock that went back counts as no gap. Until `stop` is requested, or `ticks`
// times (tests).
void run_resume_detector(EventSink& sink, Clock& clock, std::optional<uint64_t> ticks = std::nullopt,
                         std::stop_token stop = {});

// The four trigger threads and the resume detector, started on construction. Destruction stops
// them (a sleeping thread wakes at once through Clock::sleep_unless_stopped) and joins them, so
// `sink` and `clock` need only outlive this object.
class TriggerThreads {
 public:
  TriggerThreads(EventSink& sink, Clock& clock);
  ~TriggerThreads();
  TriggerThreads(const TriggerThreads&) = delete;
  TriggerThreads& operator=(const TriggerThreads&) = delete;

 private:
  std::vector<std::jthread> threads_;
};

}  // namespace melvora::composition
