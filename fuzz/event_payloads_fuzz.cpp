// Payloads of the events the page emits to the host: the page is ours, its data is not.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host_rules/event_handlers.h"

using namespace melvora::composition;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  (void)decode_badge_payload(json);
  (void)decode_theme_payload(json);
  (void)decode_timer_payload(json);
  (void)decode_pomo_payload(json);
  (void)decode_nav_payload(json);
  (void)decode_deep_link_urls(json);
  return 0;
}
