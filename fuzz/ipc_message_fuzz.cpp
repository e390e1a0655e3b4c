// Messages from the page's bridge: parsed, and the answer built for them, never throw.
//
// Inputs are at most 64 KiB, too short to nest as deep as a page can (a message of megabytes may
// nest a million levels). An input that starts with 0xFF is therefore a recipe instead of a
// message: three bytes of depth (up to 262 143 levels, past what ended the process in an optimised
// build), then a pattern whose bits choose an array or an object for each level, then the
// innermost text; the message carries the result as its arguments or payload, and may end early
// or close fewer levels than it opened.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "app/ipc_protocol.h"
#include "core/utf8.h"

namespace {

std::string expand(std::string_view recipe) {
  if (recipe.size() < 6) return std::string(recipe);
  const size_t depth = (static_cast<uint8_t>(recipe[1]) << 16 | static_cast<uint8_t>(recipe[2]) << 8 |
                        static_cast<uint8_t>(recipe[3])) & 0x3FFFF;
  const uint8_t pattern = static_cast<uint8_t>(recipe[4]);
  const uint8_t shape = static_cast<uint8_t>(recipe[5]);
  const std::string_view inner = recipe.substr(6);
  std::string levels;
  levels.reserve(depth);
  for (size_t i = 0; i < depth; ++i) levels.push_back((pattern >> (i % 8)) & 1 ? '{' : '[');
  std::string text = shape & 1 ? R"({"kind":"emit","event":"e","payload":)" : R"({"kind":"invoke","cmd":"c","args":)";
  text.reserve(text.size() + depth * 6 + inner.size() + 1);
  for (const char open : levels) text.append(open == '{' ? R"({"k":)" : "[");
  text.append(inner);
  // Some recipes leave levels open or the message unterminated: both must be refused cleanly.
  const size_t closed = shape & 2 ? depth / 2 : depth;
  for (size_t i = 0; i < closed; ++i) text.push_back(levels[depth - 1 - i] == '{' ? '}' : ']');
  if (!(shape & 4)) text.push_back('}');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace melvora::ipc;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string expanded = !input.empty() && data[0] == 0xFF ? expand(input) : std::string();
  const std::string_view text = expanded.empty() ? input : std::string_view(expanded);
  auto request = parse_request(text);
  if (!request) {
    if (!melvora::is_valid_utf8(answer_error(request.error()))) std::abort();
    return 0;
  }
  const melvora::Json& value = std::holds_alternative<Invoke>(*request)
                                   ? std::get<Invoke>(*request).args
                                   : std::get<Emit>(*request).payload;
  // What the host does with a value: copies it, writes it out for the page and for the bus.
  const melvora::Json copy = value;
  if (!melvora::is_valid_utf8(answer_ok(copy))) std::abort();
  if (copy != value) std::abort();
  return 0;
}
