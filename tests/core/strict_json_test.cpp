#include "core/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace melvora {
namespace {

TEST(ParseStrictJson, RefusesRepeatedTopLevelKeysOnly) {
  const auto only_count = [](std::string_view key) { return key == "count"; };
  const struct {
    const char* text;
    bool all_watched;     // accepted when every key is watched
    bool count_watched;   // accepted when only "count" is watched
  } cases[] = {
      {R"({"count": 1, "dark": true})", true, true},
      {R"({"count": 1, "count": 2})", false, false},
      {R"({"count": 1, "x": 1, "x": 2})", false, true},  // an unwatched key may repeat
      {R"({"a": {"k": 1, "k": 2}})", true, true},         // nested objects are not records
      {R"([{"count": 1, "count": 2}])", true, true},      // nor objects inside a top-level array
      {R"({"a": {"count": 1}, "count": 2})", true, true}, // the same name one level down is no repeat
      {R"({"count": 1,})", false, false},                 // not JSON
      {R"({"count": 1} {"count": 2})", false, false},     // trailing text
      {"", false, false},
      {R"("text")", true, true},
      {R"({"k": 1, "k\u0000": 2})", true, true},          // distinct keys despite the NUL
      {R"({"\u006b": 1, "k": 2})", false, true},           // escapes decode to the same key
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_strict_json(c.text).has_value(), c.all_watched) << c.text;
    EXPECT_EQ(parse_strict_json(c.text, only_count).has_value(), c.count_watched) << c.text;
  }
}

TEST(ParseStrictJson, KeepsTheValueAndItsKeyOrder) {
  const auto parsed = parse_strict_json(R"({"b": 1, "a": [1, 2], "c": null})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->dump(), R"({"b":1,"a":[1,2],"c":null})");
}

}  // namespace
}  // namespace melvora
