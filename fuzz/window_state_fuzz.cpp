// ".window-state.json" is ours, but may be edited or damaged: reading it never throws.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/window_state_record.h"
#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Parsed as the window-state store parses its file.
  melvora::Json state = melvora::Json::parse(text, nullptr, false);
  if (!state.is_object()) return 0;
  for (const auto& [label, record] : state.items()) (void)melvora::remembered_window(record);
  return 0;
}
