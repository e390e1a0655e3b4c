#include "core/utf8.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
    bool valid;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain", true},
      {"\xC3\xA7" "ekim", "\xC3\xA7" "ekim", true},
      {"a\xFF" "b", "a" + R + "b", false},
      {"\xE2\x82", R, false},                    // truncated 3-byte sequence: one replacement
      {"\xE2\x82" "A", R + "A", false},
      {"\xED\xA0\x80", R + R + R, false},        // surrogate: each byte replaced
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", R + R, false},                // overlong
      {"\xF4\x90\x80\x80", R + R + R + R, false}, // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
  }
}

}  // namespace
}  // namespace melvora
