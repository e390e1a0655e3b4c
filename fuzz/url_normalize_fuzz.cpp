// Links from the command line, a second launch or the page: any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.h"
#include "deep_link_inbox/url_normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto link = melvora::deep_link_inbox::normalize_link(text);
  if (!link) return 0;
  // What goes on to the page must be text, and its scheme is a prefix of it.
  if (!melvora::is_valid_utf8(*link)) std::abort();
  const std::string_view scheme = melvora::deep_link_inbox::link_scheme(*link);
  if (!link->starts_with(scheme)) std::abort();
  return 0;
}
