// What a browser (or anything else on the machine) sends to the loopback sign-in listener.
// The first byte picks how the rest is cut into reads, as a socket would deliver it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth_server/callback_http.h"
#include "core/utf8.h"

using namespace melvora::auth_server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr size_t kLimit = 8192;
  RequestHead head;
  bool within = true;
  for (size_t at = 0; at < bytes.size() && within && !head.complete(); at += step)
    within = head.feed(bytes.substr(at, step), kLimit);
  if (!within) return 0;
  if (!head.complete()) head.finish_at_eof();
  const RequestLine line = split_request_line(head.request_line());
  if (auto query = parse_callback_target(line.target)) {
    // Both values are handed to the page as JSON text.
    if (!melvora::is_valid_utf8(query->code) || !melvora::is_valid_utf8(query->state)) std::abort();
  }
  if (!melvora::is_valid_utf8(form_decode(bytes))) std::abort();
  return 0;
}
