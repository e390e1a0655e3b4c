/*
 * Checks the UTF-8 helpers on valid, truncated, overlong, surrogate and out-of-range input. The
 * lossy conversion and the single-step decoder are held to the same rule: a cut-off but so far
 * valid sequence counts as one error, while bytes that can't begin or continue a sequence count
 * one by one.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace melvora {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
    bool valid;
  };
  // The UTF-8 form of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // Literals are split after an escape when the next letter is a hex digit: in "\xFF" "b" the b
  // would otherwise become part of the escape.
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

TEST(Utf8Decode, CodePointsAndTheBytesTheySpan) {
  struct Case {
    std::string in;
    std::vector<std::pair<char32_t, size_t>> units;  // code point, bytes
  };
  const Case cases[] = {
      {"a", {{U'a', 1}}},
      {"\xC3\xA7" "a", {{U'\u00E7', 2}, {U'a', 1}}},
      {"\xE2\x80\xAF", {{U'\u202F', 3}}},               // narrow no-break space
      {"\xF0\x9F\x98\x80", {{U'\U0001F600', 4}}},
      {"\xE3\x80\x80x", {{U'\u3000', 3}, {U'x', 1}}},  // ideographic space
      {"\xE2\x82", {{0xFFFD, 2}}},                        // cut short: one unit
      {"\xE2\x82" "A", {{0xFFFD, 2}, {U'A', 1}}},
      {"\xFF" "b", {{0xFFFD, 1}, {U'b', 1}}},
      {"\x80\x80", {{0xFFFD, 1}, {0xFFFD, 1}}},          // stray continuation bytes
      // Overlong forms of " " and "." are not those characters.
      {"\xC0\xA0", {{0xFFFD, 1}, {0xFFFD, 1}}},
      {"\xE0\x80\xAE", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
      {"\xED\xA0\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},  // surrogate
      {"\xF4\x90\x80\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<char32_t, size_t>> got;
    // The decoder's reported length drives the loop, so it must be at least 1 even for invalid
    // bytes. For E2 82 41 the steps are U+FFFD with 2 bytes, then A with 1, ending at 3.
    for (size_t i = 0; i < c.in.size();) {
      size_t len = 0;
      const char32_t cp = decode_code_point(c.in, i, len);
      got.emplace_back(cp, len);
      i += len;
    }
    // PrintToString escapes the raw bytes, which keeps a failure message readable.
    EXPECT_EQ(got, c.units) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace melvora
