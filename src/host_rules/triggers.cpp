/*
 * Emits timed events from background threads that share one clock and one sink. Each loop sleeps
 * first and then decides whether to emit, and a sleep cut short by a stop ends the loop without a
 * last event.
 */
#include "host_rules/triggers.h"

namespace melvora::composition {

void run_trigger(EventSink& sink, Clock& clock, const Trigger& trigger, std::optional<uint64_t> rounds,
                 std::stop_token stop) {
  for (uint64_t i = 0; !rounds || i < *rounds; ++i) {
    if (!clock.sleep_unless_stopped(trigger.period, stop)) return;
    sink.emit(trigger.event, Json(nullptr));
  }
}

void run_resume_detector(EventSink& sink, Clock& clock, std::optional<uint64_t> ticks, std::stop_token stop) {
  auto previous = clock.now();
  for (uint64_t i = 0; !ticks || i < *ticks; ++i) {
    if (!clock.sleep_unless_stopped(kResumeTick, stop)) return;
    const auto current = clock.now();
    // The comparison keeps a clock that went back from giving a negative gap. Readings of 100 s
    // and 125 s give 25 s, which is over the limit and emits once, since previous then moves to
    // 125 s.
    const auto gap = current > previous ? current - previous : decltype(current - previous){0};
    if (gap > kResumeGap) sink.emit("app-resumed", Json(nullptr));
    previous = current;
  }
}

TriggerThreads::TriggerThreads(EventSink& sink, Clock& clock) {
  for (const auto& trigger : kTriggers) {
    // The captured reference to the trigger stays valid because kTriggers has static storage.
    threads_.emplace_back(
        [&sink, &clock, &trigger](std::stop_token stop) { run_trigger(sink, clock, trigger, std::nullopt, stop); });
  }
  threads_.emplace_back(
      [&sink, &clock](std::stop_token stop) { run_resume_detector(sink, clock, std::nullopt, stop); });
}

TriggerThreads::~TriggerThreads() {
  // Stop every thread before joining any, so that the joins do not wait one after another.
  for (auto& t : threads_) t.request_stop();
}

}  // namespace melvora::composition
