#pragma once
// The event bus: emit to every host listener and every window, from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/event_sink.h"

namespace melvora {

class EventBus final : public EventSink {
 public:
  // Host listeners get the payload as JSON text and run on the emitting thread.
  using Handler = std::function<void(const std::string& payload_json)>;
  // Delivers one event to the windows; set by the GUI layer, must be safe from any thread.
  using WindowDelivery = std::function<void(const std::string& event, const std::string& payload_json)>;

  uint64_t listen(std::string event, Handler handler);
  void unlisten(uint64_t id);

  // Never throws: invalid UTF-8 in the payload is replaced, failing listeners are skipped.
  void emit(std::string_view event, const Json& payload) override;
  // For payloads that arrive as text (from a page); host listeners see the same text.
  void emit_text(std::string_view event, const std::string& payload_json);

  void set_window_delivery(WindowDelivery delivery);

 private:
  struct Listener {
    std::string event;
    Handler handler;
  };
  std::mutex mutex_;
  std::map<uint64_t, std::shared_ptr<Listener>> listeners_;
  WindowDelivery delivery_;
  uint64_t next_id_ = 1;
};

}  // namespace melvora
