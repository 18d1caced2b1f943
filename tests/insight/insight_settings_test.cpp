/*
 * Checks how the insight settings are read from JSON, written back and turned into inputs for the
 * zones and the body. One complete set exists twice, as the JSON kFull and as the struct from
 * full(), and most cases change one member on each side and expect the two to match after reading.
 * A new setting therefore has to be added to both, or the round trip no longer covers it.
 */
#include "insight/insight_settings.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace quellmora::insight;

namespace {

// The values differ from the defaults, so a member that falls back is visible in the comparison.
// Colours are in lower case and no unknown key is present, because the written JSON must equal
// this one exactly.
const Json kFull = Json::parse(R"({
  "sex": "female", "weightKg": 62.5, "ageYears": 41, "hrMax": 182, "restingBpm": 55,
  "zoneMethod": "karvonen", "zoneColouring": "ownRanges",
  "ownRanges": [{"from": 1, "to": 119, "colour": "#3366ff"},
                {"from": 120, "to": 160, "colour": "#ff9900"}],
  "alerts": {"high": {"enabled": true, "bpm": 170}, "low": {"enabled": true, "bpm": 45},
             "sound": false}
})");

InsightSettings full() {
  InsightSettings settings;
  settings.sex = Sex::kFemale;
  settings.weight_kg = 62.5;
  settings.age_years = 41;
  settings.hr_max = 182;
  settings.resting = 55;
  settings.method = ZoneMethod::kKarvonen;
  settings.colouring = ZoneColouring::kOwnRanges;
  settings.own_ranges = {{1, 119, "#3366ff"}, {120, 160, "#ff9900"}};
  settings.alerts = {{true, 170}, {true, 45}};
  settings.alert_sound = false;
  return settings;
}

// kFull with one member replaced (by a JSON pointer).
Json full_with(const char* pointer, Json value) {
  Json json = kFull;
  // Indexing by pointer creates a member that is missing, so a mistyped key would add an unknown
  // one and leave the original value in place.
  json[Json::json_pointer(pointer)] = std::move(value);
  return json;
}

}  // namespace

namespace quellmora::insight {

// Has to be in the namespace of InsightSettings: GoogleTest finds it by argument-dependent lookup.
void PrintTo(const InsightSettings& settings, std::ostream* out) {
  *out << to_json(settings).dump();
}

}  // namespace quellmora::insight

// The last check covers the settings that are unset by default: writing them and reading them back
// must leave them unset.
TEST(InsightSettings, ReadsAndWritesEveryField) {
  EXPECT_EQ(insight_settings_from_json(kFull), full());
  EXPECT_EQ(to_json(full()), kFull);
  EXPECT_EQ(insight_settings_from_json(to_json(InsightSettings{})), InsightSettings{});
}

// A fallback reaches only as far as the fault. A bad scalar resets itself, one bad range empties
// the whole list, and a conflict between the two alert limits resets both. Types aren't converted:
// "70" is no weight and 0 doesn't switch the sound off, though the whole number 70 is accepted as
// a weight.
TEST(InsightSettings, ABadValueTakesItsDefault) {
  const InsightSettings defaults;
  struct Case {
    const char* name;
    Json json;
    InsightSettings expected;
  };
  auto with = [](auto change) {
    InsightSettings settings = full();
    change(settings);
    return settings;
  };
  // Range ends are inclusive: 1 to 119 followed by 120 is accepted, but moving the second start to
  // 119 makes both ranges claim 119.
  const std::vector<Case> cases = {
      {"not an object", Json::array({1, 2}), defaults},
      {"null", Json(), defaults},
      {"unknown sex", full_with("/sex", "other"), with([](auto& s) { s.sex.reset(); })},
      {"weight too low", full_with("/weightKg", 19.9), with([](auto& s) { s.weight_kg.reset(); })},
      {"weight as text", full_with("/weightKg", "70"), with([](auto& s) { s.weight_kg.reset(); })},
      {"whole weight", full_with("/weightKg", 70), with([](auto& s) { s.weight_kg = 70; })},
      {"age too high", full_with("/ageYears", 121), with([](auto& s) { s.age_years.reset(); })},
      {"fractional age", full_with("/ageYears", 40.5), with([](auto& s) { s.age_years.reset(); })},
      {"HRmax too low", full_with("/hrMax", 99), with([](auto& s) { s.hr_max.reset(); })},
      {"HRmax null", full_with("/hrMax", nullptr), with([](auto& s) { s.hr_max.reset(); })},
      {"resting too high", full_with("/restingBpm", 131), with([](auto& s) { s.resting.reset(); })},
      {"unknown method", full_with("/zoneMethod", "heartRateReserve"),
       with([](auto& s) { s.method = ZoneMethod::kPercentOfMax; })},
      {"unknown colouring", full_with("/zoneColouring", 2),
       with([](auto& s) { s.colouring = ZoneColouring::kNone; })},
      {"overlapping ranges drop the list", full_with("/ownRanges/1/from", 119),
       with([](auto& s) { s.own_ranges.clear(); })},
      {"a bad colour drops the list", full_with("/ownRanges/0/colour", "#33f"),
       with([](auto& s) { s.own_ranges.clear(); })},
      {"a range past 255 drops the list", full_with("/ownRanges/1/to", 256),
       with([](auto& s) { s.own_ranges.clear(); })},
      {"colours in lower case", full_with("/ownRanges/0/colour", "#3366FF"), full()},
      {"high too high", full_with("/alerts/high/bpm", 251),
       with([](auto& s) { s.alerts.high.bpm = 180; })},
      {"low too low", full_with("/alerts/low/bpm", 24),
       with([](auto& s) { s.alerts.low.bpm = 40; })},
      {"low not below high",
       [] {
         // Equal limits already count as a conflict. Both go back, to 180 and 40, while their
         // enabled flags stay true.
         Json json = full_with("/alerts/high/bpm", 100);
         json["alerts"]["low"]["bpm"] = 100;
         return json;
       }(),
       with([](auto& s) { s.alerts.high.bpm = 180, s.alerts.low.bpm = 40; })},
      {"enabled as text", full_with("/alerts/high/enabled", "true"),
       with([](auto& s) { s.alerts.high.enabled = false; })},
      {"sound as a number", full_with("/alerts/sound", 0),
       with([](auto& s) { s.alert_sound = true; })},
  };
  for (const auto& c : cases) EXPECT_EQ(insight_settings_from_json(c.json), c.expected) << c.name;
}

// Extra keys are planted at the top level, inside an object and inside a list element; the known
// values beside them must survive.
TEST(InsightSettings, UnknownKeysAreDropped) {
  Json json = kFull;
  json["later"] = 1;
  json["alerts"]["later"] = true;
  json["ownRanges"][0]["later"] = "x";
  EXPECT_EQ(to_json(insight_settings_from_json(json)), kFull);
}

TEST(InsightSettings, GiveTheZonesAndTheBodyTheirInputs) {
  const InsightSettings settings = full();
  const ZoneInputs inputs = zone_inputs(settings);
  EXPECT_EQ(inputs.age_years, 41);
  EXPECT_EQ(inputs.hr_max, 182);
  EXPECT_EQ(inputs.resting, 55);
  EXPECT_EQ(inputs.method, ZoneMethod::kKarvonen);

  const auto body = body_of(settings);
  // Stops the test here if there is no body, since the next lines dereference it.
  ASSERT_TRUE(body);
  EXPECT_EQ(body->sex, Sex::kFemale);
  EXPECT_EQ(body->weight_kg, 62.5);
  EXPECT_EQ(body->age_years, 41);
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and couldn't share one list. Each pass starts from a full copy, which
  // shows that a single missing value is enough to give no body.
  for (auto drop : {+[](InsightSettings& s) { s.sex.reset(); },
                    +[](InsightSettings& s) { s.weight_kg.reset(); },
                    +[](InsightSettings& s) { s.age_years.reset(); }}) {
    InsightSettings partial = full();
    drop(partial);
    EXPECT_FALSE(body_of(partial));
  }
}
