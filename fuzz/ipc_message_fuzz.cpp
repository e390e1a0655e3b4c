// Messages from the page's bridge: parsed, and the answer built for them, never throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "app/ipc_protocol.h"
#include "core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace melvora::ipc;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = parse_request(text);
  if (!request) {
    if (!melvora::is_valid_utf8(answer_error(request.error()))) std::abort();
    return 0;
  }
  const melvora::Json& value = std::holds_alternative<Invoke>(*request)
                                   ? std::get<Invoke>(*request).args
                                   : std::get<Emit>(*request).payload;
  if (!melvora::is_valid_utf8(answer_ok(value))) std::abort();
  return 0;
}
