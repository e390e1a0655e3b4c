#pragma once
// The host end of the page bridge, apart from WebKit: takes one request text from a window,
// hands an invocation to the dispatcher or an emission to the event bus, and answers with the
// text the page's bridge script reads. The WebKit glue only moves texts in and out.
#include <functional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "bridge/event_bus.h"

namespace melvora::ipc {

class Endpoint {
 public:
  // Receives the answer text exactly once, on whichever thread finished the request.
  using Answer = std::function<void(std::string text)>;

  Endpoint(Dispatcher& dispatcher, EventBus& bus) : dispatcher_(dispatcher), bus_(bus) {}

  // `window` is the label of the sending window, already known to be one of ours.
  void handle(std::string_view request, const std::string& window, Answer answer);

 private:
  Dispatcher& dispatcher_;
  EventBus& bus_;
};

}  // namespace melvora::ipc
