/*
 * Checks that a saved window record is read field by field, with unusable values treated as absent
 * and nothing thrown.
 */
#include "bridge/window_state_record.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

TEST(WindowStateRecord, WronglyTypedValuesCountAsMissing) {
  struct Case {
    const char* json;
    RememberedWindow expected;
  };
  // Nothing is converted: 1 is not a boolean, "900" and 700.5 are not integers, and 99999999999
  // exceeds 32 bits. JSON that is not an object gives an empty record.
  const Case cases[] = {
      {R"({"width":900,"height":700,"x":10,"y":-20,"maximized":true,"fullscreen":false,"decorated":false})",
       {900, 700, 10, -20, true, false, false}},
      {R"({"maximized":1,"fullscreen":"yes","decorated":0})", {}},
      {R"({"width":"900","height":700.5,"x":null,"y":[1]})", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {R"({"width":99999999999})", {}},
      {R"([1,2])", {}},
      {R"("main")", {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    RememberedWindow got;
    ASSERT_NO_THROW(got = remembered_window(Json::parse(c.json))) << c.json;
    EXPECT_EQ(got, c.expected) << c.json;
  }
}

}  // namespace
}  // namespace melvora
