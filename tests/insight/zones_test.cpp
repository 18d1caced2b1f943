/*
 * Tests the two ways a heart rate is sorted: into training zones computed from a person's data,
 * and into colour ranges the user defines. zone_table() settles HRmax and the method, falling back
 * to percent of HRmax when Karvonen cannot be applied, and zone_of() then looks a rate up in the
 * table's lower bounds. Own ranges are independent of that table: check_ranges() accepts or
 * refuses a list, and colour_for() searches it.
 */
#include "insight/zones.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace quellmora::insight;

namespace {

constexpr auto kPercent = ZoneMethod::kPercentOfMax;
constexpr auto kKarvonen = ZoneMethod::kKarvonen;

struct ZoneCase {
  const char* name;
  ZoneInputs inputs;
  // A double because HRmax itself is not rounded: age 35 gives 183.5, and only the boundaries
  // become whole bpm.
  double hr_max;
  ZoneMethod applied;
  ZoneFallback fallback;
  std::array<Bpm, kZoneCount> lower_bounds;
};

}  // namespace

TEST(Zones, BoundariesInWholeBpmRoundedHalfUp) {
  // The inputs are age, explicit HRmax, resting rate and method, in that order. Age 30 gives 208 -
  // 0.7 x 30 = 187, whose half, 93.5, rounds up to 94, while 0.6 x 187 = 112.2 rounds down to 112.
  const std::vector<ZoneCase> cases = {
      {"no age: 190", {}, 190, kPercent, ZoneFallback::kNone, {95, 114, 133, 152, 171}},
      {"age 30: 208 - 21",
       {30, {}, {}, kPercent},
       187,
       kPercent,
       ZoneFallback::kNone,
       {94, 112, 131, 150, 168}},
      // 183.5 x 0.5 = 91.75, x 0.6 = 110.1, x 0.7 = 128.45, x 0.8 = 146.8, x 0.9 = 165.15
      {"age 35: on a half",
       {35, {}, {}, kPercent},
       183.5,
       kPercent,
       ZoneFallback::kNone,
       {92, 110, 128, 147, 165}},
      // 92.5, 111, 129.5, 148, 166.5: halves go up
      {"explicit 185 over age",
       {30, 185, {}, kPercent},
       185,
       kPercent,
       ZoneFallback::kNone,
       {93, 111, 130, 148, 167}},
      // 60 + p x 130
      {"Karvonen",
       {{}, 190, 60, kKarvonen},
       190,
       kKarvonen,
       ZoneFallback::kNone,
       {125, 138, 151, 164, 177}},
      // 60 + p x 125: 122.5, 135, 147.5, 160, 172.5
      {"Karvonen on halves",
       {{}, 185, 60, kKarvonen},
       185,
       kKarvonen,
       ZoneFallback::kNone,
       {123, 135, 148, 160, 173}},
      {"Karvonen without resting",
       {{}, 190, {}, kKarvonen},
       190,
       kPercent,
       ZoneFallback::kNoRestingRate,
       {95, 114, 133, 152, 171}},
      {"Karvonen with resting at HRmax",
       {{}, 120, 120, kKarvonen},
       120,
       kPercent,
       ZoneFallback::kRestingNotBelowMax,
       {60, 72, 84, 96, 108}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(hr_max_of(c.inputs), c.hr_max);
    const ZoneTable table = zone_table(c.inputs);
    EXPECT_DOUBLE_EQ(table.hr_max, c.hr_max);
    // The table reports the method really used, which may differ from the one asked for; the
    // fallback says why. A resting rate of 120 under an HRmax of 120 leaves Karvonen no span, so
    // the bounds start at half of 120, which is 60.
    EXPECT_EQ(table.method, c.applied);
    EXPECT_EQ(table.fallback, c.fallback);
    EXPECT_EQ(table.lower_bounds, c.lower_bounds);
  }
}

TEST(Zones, ARateOnABoundaryBelongsToTheZoneAbove) {
  const ZoneTable percent = zone_table({});                         // 95 114 133 152 171
  const ZoneTable karvonen = zone_table({{}, 190, 60, kKarvonen});  // 125 138 151 164 177
  // Neighbouring rates pin each edge: 94 is below every bound and so in zone 0, 95 is in zone 1.
  // Zone 5 has no upper end, so 255 still belongs to it.
  const std::vector<std::array<int, 3>> cases = {
      // bpm, zone by % of HRmax, zone by Karvonen
      {0, 0, 0},   {94, 0, 0},  {95, 1, 0},  {113, 1, 0}, {114, 2, 0}, {124, 2, 0}, {125, 2, 1},
      {133, 3, 1}, {151, 3, 3}, {152, 4, 3}, {170, 4, 4}, {171, 5, 4}, {177, 5, 5}, {255, 5, 5},
  };
  for (const auto& [bpm, by_percent, by_karvonen] : cases) {
    EXPECT_EQ(percent.zone_of(static_cast<Bpm>(bpm)), by_percent) << bpm;
    EXPECT_EQ(karvonen.zone_of(static_cast<Bpm>(bpm)), by_karvonen) << bpm;
  }
}

TEST(OwnRanges, MustRunUpwardsWithoutOverlapWithin1To255) {
  struct Case {
    const char* name;
    std::vector<BpmRange> ranges;
    bool valid;
  };
  // Both ends of a range are inclusive: 99 followed by 100 is adjacent, but 120 in two ranges is
  // an overlap. An unsorted list is refused, not sorted.
  const std::vector<Case> cases = {
      {"none", {}, true},
      {"adjacent", {{1, 99, "#0000ff"}, {100, 139, "#00ff00"}, {140, 255, "#ff0000"}}, true},
      {"single bpm", {{120, 120, "#ffffff"}}, true},
      {"shared end", {{100, 120, "#0000ff"}, {120, 140, "#00ff00"}}, false},
      {"overlapping", {{100, 130, "#0000ff"}, {120, 140, "#00ff00"}}, false},
      {"unsorted", {{140, 160, "#0000ff"}, {100, 120, "#00ff00"}}, false},
      {"backwards", {{130, 120, "#0000ff"}}, false},
      {"from 0", {{0, 120, "#0000ff"}}, false},
      {"to 256", {{200, 256, "#0000ff"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_ranges(c.ranges).has_value(), c.valid) << c.name;
  // Index 3 is the "shared end" case, so a case inserted before it shifts this. The message counts
  // ranges from 1.
  EXPECT_EQ(check_ranges(cases[3].ranges).error(),
            "range 2 (120-140) must start above the one before it");
}

TEST(OwnRanges, GiveTheColourOfTheRangeHoldingTheRate) {
  const std::vector<BpmRange> ranges = {
      {60, 99, "#0000ff"}, {100, 139, "#00ff00"}, {150, 180, "#ff0000"}};
  // Gaps are allowed between ranges, and rates in them, here 140 to 149, have no colour.
  const std::vector<std::pair<Bpm, std::optional<std::string>>> cases = {
      {1, std::nullopt}, {59, std::nullopt}, {60, "#0000ff"},     {99, "#0000ff"},
      {100, "#00ff00"},  {139, "#00ff00"},   {140, std::nullopt}, {149, std::nullopt},
      {150, "#ff0000"},  {180, "#ff0000"},   {181, std::nullopt}, {255, std::nullopt},
  };
  for (const auto& [bpm, colour] : cases) {
    auto found = colour_for(ranges, bpm);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, colour) << bpm;
  }
  EXPECT_EQ(colour_for({}, 100), std::nullopt);
}
