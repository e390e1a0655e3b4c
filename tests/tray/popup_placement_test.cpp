/*
 * Checks where a tray popup is placed for a given anchor, scale and monitor list, and how
 * coordinates become 32-bit integers. A table of cases runs through place_popup(), and a mismatch
 * prints the row's name without stopping the rows after it. A second test calls saturate_to_i32()
 * directly with values that overflow, are not a number or carry a fraction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tray/popup_placement.h"

namespace melvora::tray {
namespace {

struct PlacementCase {
  const char* name;
  PopupAnchor anchor;
  std::optional<double> scale;
  std::vector<MonitorRect> monitors;
  PopupPosition expected;
};

TEST(TrayPopupPlacement, Table) {
  const std::vector<MonitorRect> hd = {{0, 0, 1920, 1080}};
  const double nan = std::nan("");
  // With a zero-sized anchor at scale 1, and before clamping, the expected x is the anchor's x
  // less 190; y is the anchor's y plus 4 when opening below and less 508 when opening above. At
  // (500, 600) on a monitor 1200 high that gives (310, 92), while y 599 gives 603.
  const PlacementCase cases[] = {
      {"panel at the bottom opens above", {1800, 1050, 24, 30, true}, 1.0, hd, {1622, 542}},
      {"panel at the top opens below", {1800, 0, 24, 30, true}, 1.0, hd, {1622, 34}},
      {"left edge never below zero", {10, 0, 24, 30, true}, 1.0, hd, {0, 34}},
      {"logical anchor is scaled", {900, 525, 12, 15, false}, 2.0, {{0, 0, 3840, 2160}}, {1432, 1084}},
      {"unknown scale counts as 2", {1000, 100, 0, 0, true}, std::nullopt, hd, {620, 104}},
      {"no monitor under the point opens below", {5000, 1000, 0, 0, true}, 1.0, hd, {4810, 1004}},
      {"no monitors at all", {300, 900, 0, 0, true}, 1.0, {}, {110, 904}},
      {"top edge never below zero", {400, 400, 0, 0, true}, 1.0, {{0, 0, 800, 600}}, {210, 0}},
      {"exactly half way is the lower half", {500, 600, 0, 0, true}, 1.0, {{0, 0, 1000, 1200}}, {310, 92}},
      {"just above half way is the upper half", {500, 599, 0, 0, true}, 1.0, {{0, 0, 1000, 1200}}, {310, 603}},
      {"second monitor", {3000, 1070, 20, 10, true}, 1.0, {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, {2820, 562}},
      {"monitor right edge is exclusive", {1920, 1070, 0, 0, true}, 1.0, hd, {1730, 1074}},
      {"not-a-number gives 0", {nan, nan, 0, 0, true}, 1.0, hd, {0, 0}},
      {"huge values saturate", {1e12, 1e12, 0, 0, true}, 1.0, hd,
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}},
  };
  for (const PlacementCase& c : cases) {
    const PopupPosition p = place_popup(c.anchor, c.scale, c.monitors);
    EXPECT_EQ(p.x, c.expected.x) << c.name;
    EXPECT_EQ(p.y, c.expected.y) << c.name;
  }
}

TEST(TrayPopupPlacement, SaturatingConversion) {
  EXPECT_EQ(saturate_to_i32(-1e20), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(saturate_to_i32(1e20), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturate_to_i32(std::nan("")), 0);
  // Fractions are cut off towards zero, not rounded.
  EXPECT_EQ(saturate_to_i32(41.9), 41);
  EXPECT_EQ(saturate_to_i32(-41.9), -41);
}

}  // namespace
}  // namespace melvora::tray
