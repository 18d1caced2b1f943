#pragma once
// Heart-rate zones: five zones from 50, 60, 70, 80 and 90 % of the maximum rate (or of the heart
// rate reserve), and the user's own bpm ranges with a colour each for the overlay's number.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "insight/reading.hpp"
#include "platform/result.hpp"

namespace quellmora::insight {

enum class ZoneMethod : std::uint8_t {
  kPercentOfMax,  // p x HRmax
  kKarvonen,      // resting + p x (HRmax - resting)
};

struct ZoneInputs {
  std::optional<int> age_years;
  std::optional<int> hr_max;  // the user's own figure wins over any estimate
  std::optional<int> resting;
  ZoneMethod method = ZoneMethod::kPercentOfMax;
};

// Why the zones were not computed the way that was asked for.
enum class ZoneFallback : std::uint8_t {
  kNone,
  kNoRestingRate,       // Karvonen without a resting rate: % of HRmax instead
  kRestingNotBelowMax,  // Karvonen with resting >= HRmax: % of HRmax instead
};

inline constexpr int kZoneCount = 5;

struct ZoneTable {
  double hr_max = 0;                              // 208 - 0.7 x age can fall on a half
  ZoneMethod method = ZoneMethod::kPercentOfMax;  // the one applied
  ZoneFallback fallback = ZoneFallback::kNone;
  // The lowest bpm of zones 1 to 5, whole bpm.
  std::array<Bpm, kZoneCount> lower_bounds{};

  // 0 below zone 1; a rate on a boundary belongs to the zone above it.
  int zone_of(Bpm bpm) const;
  bool operator==(const ZoneTable&) const = default;
};

inline constexpr int kHrMaxWithoutAge = 190;

// 208 - 0.7 x age (Tanaka) when the age is known, else 190; an explicit value wins.
double hr_max_of(const ZoneInputs& inputs);
ZoneTable zone_table(const ZoneInputs& inputs);

// A user's own range of rates, both ends included, with the colour the number takes in it.
struct BpmRange {
  Bpm from = 0;
  Bpm to = 0;
  std::string colour;  // "#rrggbb"
  bool operator==(const BpmRange&) const = default;
};

// Each range within 1..255, from <= to, sorted by rate and none overlapping the next.
Status check_ranges(std::span<const BpmRange> ranges);
// The colour of the range that holds `bpm`, none outside every range. The ranges are checked.
std::optional<std::string_view> colour_for(std::span<const BpmRange> ranges, Bpm bpm);

}  // namespace quellmora::insight
