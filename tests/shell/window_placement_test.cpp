/*
 * Checks where a window is placed beside an anchor window and how one axis is kept within its
 * limits. A table of named cases feeds a parameterized test, and a separate test covers the
 * clamping alone. The expected corners show the order of choice: right of the anchor, else left of
 * it, else clamped into the monitor.
 */
#include "shell/window_placement.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quellmora::shell {
namespace {

struct PlacementCase {
  const char* name;
  // In order: the anchor's x, y and width, the scale factor, then the monitor's x, y, width and
  // height.
  AnchorGeometry anchor;
  PlacedSize placed;
  // The numbers follow from a gap of 12 and a margin of 8. At scale 2, x is 200 / 2 + 1360 / 2 +
  // 12 = 792. For the 190 wide overlay on a 1920 monitor the right limit is 1920 - 190 - 8 = 1722,
  // so an anchor at 1031 goes left, to 1031 - 190 - 12 = 829.
  PlacementPoint expected;
};

// Anchor and monitor in physical pixels; the expected corner in logical ones.
const PlacementCase kPlacementCases[] = {
    {"right side fits", {100, 100, 680, 1, 0, 0, 1920, 1080}, kOverlaySize, {792, 100}},
    {"scale factor 2", {200, 200, 1360, 2, 0, 0, 2880, 1800}, kOverlaySize, {792, 100}},
    {"right edge exactly at the margin",
     {1030, 100, 680, 1, 0, 0, 1920, 1080},
     kOverlaySize,
     {1722, 100}},
    {"one pixel past the right margin goes left",
     {1031, 100, 680, 1, 0, 0, 1920, 1080},
     kOverlaySize,
     {829, 100}},
    {"left side on a monitor right of the primary",
     {3000, 50, 680, 1, 1920, 0, 1920, 1080},
     kOverlaySize,
     {2798, 50}},
    {"neither side fits: clamped to the right limit",
     {0, 100, 2000, 1, 0, 0, 1920, 1080},
     kOverlaySize,
     {1722, 100}},
    {"monitor narrower than the window: the left margin",
     {0, 100, 150, 1, 0, 0, 150, 1080},
     kOverlaySize,
     {8, 100}},
    {"above the monitor top", {100, -40, 680, 1, 0, 0, 1920, 1080}, kOverlaySize, {792, 8}},
    {"below the monitor bottom", {100, 1070, 680, 1, 0, 0, 1920, 1080}, kOverlaySize, {792, 968}},
    {"monitor under 120 px high", {100, 50, 680, 1, 0, 0, 1920, 110}, kOverlaySize, {792, 8}},
    {"monitor above the primary",
     {100, -900, 680, 1, 0, -1080, 1920, 1080},
     kOverlaySize,
     {792, -900}},
    {"editor left of an overlay at the right edge",
     {1722, 100, 190, 1, 0, 0, 1920, 1080},
     kEditorSize,
     {1250, 100}},
    {"editor kept above the monitor bottom",
     {100, 900, 190, 1, 0, 0, 1920, 1080},
     kEditorSize,
     {302, 472}},
};

// Found by the test framework through the type's namespace; without it a failure would print the
// case as raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class PlacementTable : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, PlacesBesideTheAnchor) {
  const auto& c = GetParam();
  EXPECT_EQ(place_beside(c.anchor, c.placed), c.expected)
      << "got (" << place_beside(c.anchor, c.placed).x << ", " << place_beside(c.anchor, c.placed).y
      << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacementTable, testing::ValuesIn(kPlacementCases),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "right
                           // side fits" becomes right_side_fits. Case names must stay distinct
                           // after this.
                           std::string name = info.param.name;
                           for (auto& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(ClampWindowAxis, LimitsToTheRangeAndPrefersTheMinimumWhenEmpty) {
  EXPECT_EQ(clamp_window_axis(5, 0, 10), 5);
  EXPECT_EQ(clamp_window_axis(-5, 0, 10), 0);
  EXPECT_EQ(clamp_window_axis(15, 0, 10), 10);
  EXPECT_EQ(clamp_window_axis(0, 0, 0), 0);
  // When the window is larger than the room, the maximum drops below the minimum and the minimum
  // wins, which keeps the top left corner in view. std::clamp is undefined for such a range.
  EXPECT_EQ(clamp_window_axis(50, 20, 10), 20);
  EXPECT_EQ(clamp_window_axis(-std::numeric_limits<double>::infinity(), -3.5, 2.25), -3.5);
}

}  // namespace
}  // namespace quellmora::shell
