#pragma once
// The host's timed events: four periodic triggers that drive the UI's polling, and the resume
// detector that notices a suspend through a jump of the wall clock.
#include <chrono>
#include <cstdint>
#include <optional>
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

// Sleeps one period, emits `trigger.event` with a null payload, repeats; forever, or `rounds`
// times (tests).
void run_trigger(EventSink& sink, Clock& clock, const Trigger& trigger,
                 std::optional<uint64_t> rounds = std::nullopt);

// Ticks every 5 s and emits "app-resumed" when the wall clock moved on more than 20 s since the
// previous tick; a clock that went back counts as no gap. Forever, or `ticks` times (tests).
void run_resume_detector(EventSink& sink, Clock& clock,
                         std::optional<uint64_t> ticks = std::nullopt);

// Starts the four trigger threads and the resume detector as detached threads that run until
// the process ends. `sink` and `clock` must live as long.
void start_trigger_threads(EventSink& sink, Clock& clock);

}  // namespace melvora::composition
