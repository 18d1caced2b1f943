/*
 * Computes zone boundaries in integer arithmetic and finds the zone or colour for a rate by binary
 * search. zone_table settles the maximum rate first, then the base the percentages start from, and
 * rounds each boundary once at the end. The searches rely on ascending order: zone_of on the
 * computed bounds, colour_for on ranges that have passed check_ranges.
 */
#include "insight/zones.hpp"

#include <algorithm>
#include <string>

namespace quellmora::insight {
namespace {

constexpr std::array<int, kZoneCount> kZonePercents = {50, 60, 70, 80, 90};

// HRmax in tenths of a bpm, so that boundaries are computed and rounded exactly.
int hr_max_tenths(const ZoneInputs& inputs) {
  if (inputs.hr_max) return *inputs.hr_max * 10;
  if (inputs.age_years) return 2080 - 7 * *inputs.age_years;
  return kHrMaxWithoutAge * 10;
}

// base + percent % of (max - base), in whole bpm rounded half up; all figures in tenths.
Bpm boundary(int base_tenths, int max_tenths, int percent) {
  // Tenths times percent gives thousandths of a bpm, and adding 500 rounds the division half up.
  // Age 35 gives 1835 tenths; 50 % of that is 91750, so 92250 / 1000 = 92. A negative result is
  // raised to 0, as it would wrap in the unsigned Bpm.
  const long thousandths =
      100L * base_tenths + static_cast<long>(percent) * (max_tenths - base_tenths);
  return static_cast<Bpm>(std::max(0L, (thousandths + 500) / 1000));
}

// "2 (120-140)": one-based, as the user counts them.
std::string describe(std::size_t index, const BpmRange& range) {
  return std::to_string(index + 1) + " (" + std::to_string(range.from) + "-" +
         std::to_string(range.to) + ")";
}

}  // namespace

int ZoneTable::zone_of(Bpm bpm) const {
  // Counts the bounds at or below the rate. With a maximum of 190 the bounds are 95, 114, 133, 152
  // and 171, so 94 gives 0 and 114 gives 2.
  auto above = std::upper_bound(lower_bounds.begin(), lower_bounds.end(), bpm);
  return static_cast<int>(above - lower_bounds.begin());
}

double hr_max_of(const ZoneInputs& inputs) {
  return hr_max_tenths(inputs) / 10.0;
}

ZoneTable zone_table(const ZoneInputs& inputs) {
  ZoneTable table;
  const int max_tenths = hr_max_tenths(inputs);
  table.hr_max = max_tenths / 10.0;
  int base_tenths = 0;
  // When Karvonen cannot be applied the base stays 0, which makes the same formula yield plain
  // percentages of the maximum.
  if (inputs.method == ZoneMethod::kKarvonen) {
    if (!inputs.resting)
      table.fallback = ZoneFallback::kNoRestingRate;
    else if (*inputs.resting * 10 >= max_tenths)
      table.fallback = ZoneFallback::kRestingNotBelowMax;
    else {
      table.method = ZoneMethod::kKarvonen;
      base_tenths = *inputs.resting * 10;
    }
  }
  for (int zone = 0; zone < kZoneCount; ++zone)
    table.lower_bounds[zone] = boundary(base_tenths, max_tenths, kZonePercents[zone]);
  return table;
}

Status check_ranges(std::span<const BpmRange> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto& range = ranges[i];
    if (range.from < 1 || range.to > 255 || range.from > range.to)
      return failure("range " + describe(i, range) + " must run upwards within 1..255");
    // Both ends belong to a range, so after 100-120 the next may start at 121 but not at 120.
    if (i > 0 && range.from <= ranges[i - 1].to)
      return failure("range " + describe(i, range) + " must start above the one before it");
  }
  return {};
}

std::optional<std::string_view> colour_for(std::span<const BpmRange> ranges, Bpm bpm) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), bpm,
                                [](Bpm rate, const BpmRange& range) { return rate < range.from; });
  // No range starts at or below the rate; this also covers an empty list and keeps `after - 1`
  // valid.
  if (after == ranges.begin()) return std::nullopt;
  const auto& range = *(after - 1);
  // The rate lies in a gap above the nearest range that starts below it.
  if (bpm > range.to) return std::nullopt;
  // The view points into the range's own string, so it is valid only while the ranges live
  // unchanged.
  return range.colour;
}

}  // namespace quellmora::insight
