/*
 * Emits the periodic events and detects a resume, each loop blocking a thread of its own in the
 * clock's sleep.
 */
#include "composition/triggers.h"

#include <thread>

namespace melvora::composition {

void run_trigger(EventSink& sink, Clock& clock, const Trigger& trigger,
                 std::optional<uint64_t> rounds) {
  for (uint64_t i = 0; !rounds || i < *rounds; ++i) {
    // Sleeping first puts the first event one full period after the start.
    clock.sleep_for(trigger.period);
    sink.emit(trigger.event, Json(nullptr));
  }
}

void run_resume_detector(EventSink& sink, Clock& clock, std::optional<uint64_t> ticks) {
  auto previous = clock.now();
  for (uint64_t i = 0; !ticks || i < *ticks; ++i) {
    clock.sleep_for(kResumeTick);
    const auto current = clock.now();
    // A 60 s suspend during a 5 s tick gives about 65 s, above the 20 s limit; a backward step
    // gives 0.
    const auto gap = current > previous ? current - previous : decltype(current - previous){0};
    if (gap > kResumeGap) sink.emit("app-resumed", Json(nullptr));
    previous = current;
  }
}

void start_trigger_threads(EventSink& sink, Clock& clock) {
  for (const auto& trigger : kTriggers) {
    // The captured reference names an element of the static table, so it outlives the loop.
    std::thread([&sink, &clock, &trigger] { run_trigger(sink, clock, trigger); }).detach();
  }
  std::thread([&sink, &clock] { run_resume_detector(sink, clock); }).detach();
}

}  // namespace melvora::composition
