#include "bridge/event_bus.h"

namespace melvora {

uint64_t EventBus::listen(std::string event, Handler handler) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  listeners_.emplace(id, std::make_shared<Listener>(Listener{std::move(event), std::move(handler)}));
  return id;
}

void EventBus::unlisten(uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void EventBus::set_window_delivery(WindowDelivery delivery) {
  std::lock_guard lock(mutex_);
  delivery_ = std::move(delivery);
}

void EventBus::emit(std::string_view event, const Json& payload) {
  // Payloads may carry bytes from the system (file names, headers): invalid UTF-8 is replaced,
  // never thrown.
  emit_text(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void EventBus::emit_text(std::string_view event, const std::string& payload_json) {
  // Copy what to call under the lock, call without it: handlers may emit or listen themselves.
  std::vector<std::shared_ptr<Listener>> matching;
  WindowDelivery delivery;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, l] : listeners_)
      if (l->event == event) matching.push_back(l);
    delivery = delivery_;
  }
  const std::string name(event);
  for (auto& l : matching) {
    try {
      l->handler(payload_json);
    } catch (...) {
      // A failing listener must not stop the others or the emitter.
    }
  }
  if (!delivery) return;
  try {
    delivery(name, payload_json);
  } catch (...) {
    // Emitting never fails the emitter; a window that can't be reached just misses the event.
  }
}

}  // namespace melvora
