#pragma once
// What domain code needs of the event bus: emit to all windows, from any thread.
#include <string_view>

#include "core/json.h"

namespace melvora {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Emission failures are the sink's business; callers never see them.
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace melvora
