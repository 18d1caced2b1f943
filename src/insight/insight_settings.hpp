#pragma once
// The user's settings for session figures, zones and alerts, as stored in their section of the
// settings file. Every field is repaired on reading: a bad value takes its default. Keys this
// version does not know are dropped, as the outputs' section does.
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "insight/alerts.hpp"
#include "insight/energy.hpp"
#include "insight/zones.hpp"

namespace quellmora::insight {

using Json = nlohmann::ordered_json;

// What colours the overlay's number.
enum class ZoneColouring : std::uint8_t { kNone, kZones, kOwnRanges };

// Their section of the settings file.
inline constexpr const char* kInsightSection = "insight";

struct InsightSettings {
  std::optional<Sex> sex;
  std::optional<double> weight_kg;  // 20..300
  std::optional<int> age_years;     // 5..120
  std::optional<int> hr_max;        // 100..240
  std::optional<int> resting;       // 25..130
  ZoneMethod method = ZoneMethod::kPercentOfMax;
  ZoneColouring colouring = ZoneColouring::kNone;
  std::vector<BpmRange> own_ranges;  // as check_ranges wants them, or none at all
  // The high threshold within 60..250, the low one within 25..150 and below the high one.
  AlertRules alerts;
  bool alert_sound = true;
  bool operator==(const InsightSettings&) const = default;
};

InsightSettings insight_settings_from_json(const Json& json);
Json to_json(const InsightSettings& settings);

ZoneInputs zone_inputs(const InsightSettings& settings);
// None unless sex, weight and age are all given.
std::optional<Body> body_of(const InsightSettings& settings);

}  // namespace quellmora::insight
