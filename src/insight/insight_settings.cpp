/*
 * Converts the insight settings to and from JSON and derives the zone and energy inputs from them.
 * When reading, small helpers check each value's type and range and return nothing for a bad one,
 * so one bad field costs only itself: it stays empty or takes its default. The user's own ranges
 * and the two alert limits are also checked together, once their parts have been read. The same
 * name tables serve both directions, which keeps the written strings readable again.
 */
#include "insight/insight_settings.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/json_fields.hpp"

namespace quellmora::insight {
namespace {

using json::boolean_or;
using json::member;

// Both bounds are inclusive. A number written as 60.0 is stored as floating point, so it is
// refused even though it is whole.
std::optional<int> whole_within(const Json& value, int lowest, int highest) {
  if (!value.is_number_integer()) return std::nullopt;
  auto number = value.get<std::int64_t>();
  if (number < lowest || number > highest) return std::nullopt;
  return static_cast<int>(number);
}

std::optional<double> number_within(const Json& value, double lowest, double highest) {
  if (!value.is_number()) return std::nullopt;
  auto number = value.get<double>();
  // Written as a negated "inside" test so that NaN, which fails every comparison, is refused too.
  if (!(number >= lowest && number <= highest)) return std::nullopt;
  return number;
}

// One of `names`, by position; none for anything else.
template <class Enum, std::size_t N>
std::optional<Enum> choice(const Json& value, const std::array<const char*, N>& names) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  // The index becomes the enum value, so a table must list its names in the order of the
  // enumerators, which must count up from 0.
  for (std::size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<Enum>(i);
  return std::nullopt;
}

// to_json indexes these tables by enum value and choice searches them, so reordering one changes
// the meaning of stored settings.
constexpr std::array<const char*, 2> kSexNames = {"male", "female"};
constexpr std::array<const char*, 2> kMethodNames = {"percentOfMax", "karvonen"};
constexpr std::array<const char*, 3> kColouringNames = {"none", "zones", "ownRanges"};

// "#rrggbb" in lower case.
std::optional<std::string> colour(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  // The cast matters: a negative char, as in non-ASCII text, is undefined behaviour for isxdigit.
  for (auto& c : text.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // Runs over the whole text, as tolower leaves the '#' alone. "#FFA0b1" becomes "#ffa0b1".
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The whole list or none of it: half a user's ranges would colour the number misleadingly.
std::vector<BpmRange> own_ranges(const Json& value) {
  if (!value.is_array()) return {};
  std::vector<BpmRange> ranges;
  for (const auto& item : value) {
    auto from = whole_within(member(item, "from"), 1, 255);
    auto to = whole_within(member(item, "to"), 1, 255);
    auto paint = colour(member(item, "colour"));
    if (!from || !to || !paint) return {};
    ranges.push_back({static_cast<Bpm>(*from), static_cast<Bpm>(*to), *paint});
  }
  // Each range is well-formed on its own by now; check_ranges judges the list as a whole, and a
  // refusal drops all of it.
  if (!check_ranges(ranges)) return {};
  return ranges;
}

// The switch and the limit fall back separately, so an out-of-range limit does not turn an enabled
// alert off.
AlertThreshold threshold(const Json& value, AlertThreshold fallback, int lowest, int highest) {
  AlertThreshold threshold;
  threshold.enabled = boolean_or(member(value, "enabled"), fallback.enabled);
  threshold.bpm =
      static_cast<Bpm>(whole_within(member(value, "bpm"), lowest, highest).value_or(fallback.bpm));
  return threshold;
}

AlertRules alert_rules(const Json& value) {
  const AlertRules defaults;
  AlertRules rules;
  rules.high = threshold(member(value, "high"), defaults.high, 60, 250);
  rules.low = threshold(member(value, "low"), defaults.low, 25, 150);
  // Crossed thresholds cannot both mean something: both go back to theirs.
  if (rules.low.bpm >= rules.high.bpm) {
    // The two permitted spans overlap from 60 to 150, so limits that are valid singly can still
    // cross. High 100 with low 120 becomes 180 and 40; only the limits go back, and the enabled
    // flags keep what was read.
    rules.high.bpm = defaults.high.bpm;
    rules.low.bpm = defaults.low.bpm;
  }
  return rules;
}

// An empty value is written as null, which the range checks refuse on reading, so it comes back
// empty.
template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json threshold_json(const AlertThreshold& threshold) {
  // Each inner pair starts with a string, which makes Json build an object rather than an array.
  return {{"enabled", threshold.enabled}, {"bpm", threshold.bpm}};
}

}  // namespace

InsightSettings insight_settings_from_json(const Json& json) {
  InsightSettings settings;
  settings.sex = choice<Sex>(member(json, "sex"), kSexNames);
  settings.weight_kg = number_within(member(json, "weightKg"), 20, 300);
  settings.age_years = whole_within(member(json, "ageYears"), 5, 120);
  settings.hr_max = whole_within(member(json, "hrMax"), 100, 240);
  settings.resting = whole_within(member(json, "restingBpm"), 25, 130);
  // An unknown or missing name keeps the default that InsightSettings gave the field.
  settings.method =
      choice<ZoneMethod>(member(json, "zoneMethod"), kMethodNames).value_or(settings.method);
  settings.colouring = choice<ZoneColouring>(member(json, "zoneColouring"), kColouringNames)
                           .value_or(settings.colouring);
  settings.own_ranges = own_ranges(member(json, "ownRanges"));
  const Json& alerts = member(json, "alerts");
  settings.alerts = alert_rules(alerts);
  settings.alert_sound = boolean_or(member(alerts, "sound"), settings.alert_sound);
  return settings;
}

Json to_json(const InsightSettings& settings) {
  Json ranges = Json::array();
  for (const auto& range : settings.own_ranges)
    ranges.push_back({{"from", range.from}, {"to", range.to}, {"colour", range.colour}});
  return {
      {"sex",
       settings.sex ? Json(kSexNames[static_cast<std::size_t>(*settings.sex)]) : Json(nullptr)},
      {"weightKg", optional_json(settings.weight_kg)},
      {"ageYears", optional_json(settings.age_years)},
      {"hrMax", optional_json(settings.hr_max)},
      {"restingBpm", optional_json(settings.resting)},
      {"zoneMethod", kMethodNames[static_cast<std::size_t>(settings.method)]},
      {"zoneColouring", kColouringNames[static_cast<std::size_t>(settings.colouring)]},
      {"ownRanges", ranges},
      {"alerts",
       {{"high", threshold_json(settings.alerts.high)},
        {"low", threshold_json(settings.alerts.low)},
        {"sound", settings.alert_sound}}},
  };
}

ZoneInputs zone_inputs(const InsightSettings& settings) {
  return {settings.age_years, settings.hr_max, settings.resting, settings.method};
}

// The energy estimate needs all three values, so a single missing one yields no Body rather than
// one with made-up figures.
std::optional<Body> body_of(const InsightSettings& settings) {
  if (!settings.sex || !settings.weight_kg || !settings.age_years) return std::nullopt;
  return Body{*settings.sex, *settings.weight_kg, *settings.age_years};
}

}  // namespace quellmora::insight
