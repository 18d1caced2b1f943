/*
 * Tests how a session's heart-rate samples become figures: measured time, average, extremes, time
 * in zones and energy. Each session test writes a timeline of events, which feed() plays in order
 * into a fresh SessionStats, then asks for the figures at a chosen moment. The expected values
 * rest on one rule: a rate holds until the next sample or stale event, but for 5 s at most. Energy
 * follows the sensor's running total when there is one and otherwise the Keytel estimate, which is
 * also tested alone.
 */
#include "insight/session_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace quellmora::insight;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using namespace std::chrono_literals;

namespace {

constexpr auto kOn = SensorContact::kOn;
constexpr auto kOff = SensorContact::kOff;
constexpr auto kUnsupported = SensorContact::kUnsupported;

// A sample, or the stream going stale when there is no rate.
struct Event {
  Millis at;
  std::optional<Bpm> bpm;
  SensorContact contact = kOn;
  std::optional<std::uint16_t> energy_kj = std::nullopt;
};

Event stale(Millis at) {
  return {at, std::nullopt};
}

// Zones by 190: 95, 114, 133, 152, 171.
SessionStats feed(const std::vector<Event>& events, std::optional<Body> body = std::nullopt) {
  // Starting at 0 ms makes the `now` passed to figures() the session's duration as well.
  SessionStats stats(Millis{0}, zone_table({}), body);
  for (const auto& event : events) {
    if (event.bpm)
      stats.add({event.at, *event.bpm, event.contact, event.energy_kj});
    else
      stats.went_stale(event.at);
  }
  return stats;
}

// 80 is the weight and 30 the age: swapped, the estimate at 150 bpm would be 14.73 kcal a minute
// instead of 14.70.
const Body kMan{Sex::kMale, 80, 30};

}  // namespace

TEST(SessionStats, TheAverageWeighsEachRateByTheTimeItHeld) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    Millis now;
    Millis measured;
    std::optional<double> average;
    std::optional<Bpm> minimum, maximum;
  };
  // The extremes need just one sample with contact, the average needs time held: a lone sample at
  // `now` gives the first but not the second. A sample without contact ends the rate before it and
  // counts for nothing itself, so 190 and 40 leave the extremes at 100 and 120.
  const std::vector<Case> cases = {
      // 100 x 1 s, 160 x 0.5 s, 120 x 3 s, 130 x 5 s (the 10 s dropout counts 5 s), 100 x 2 s:
      // 1390 / 11.5 = 120.87, where the mean of the five samples is 122.
      {"irregular with a dropout",
       {{0ms, 100}, {1000ms, 160}, {1500ms, 120}, {4500ms, 130}, {14500ms, 100}},
       16500ms,
       11500ms,
       1390.0 / 11.5,
       100,
       160},
      {"stale ends the last rate early",
       {{0ms, 100}, {1000ms, 200}, stale(3000ms), {10000ms, 100}},
       11000ms,
       4000ms,
       600.0 / 4,
       100,
       200},
      {"the last rate holds until now, capped",
       {{0ms, 80}, {2000ms, 90}},
       60000ms,
       7000ms,
       (80.0 * 2 + 90 * 5) / 7,
       80,
       90},
      {"no contact counts nothing",
       {{0ms, 100}, {1000ms, 190, kOff}, {2000ms, 40, kOff}, {3000ms, 120}},
       4000ms,
       2000ms,
       110.0,
       100,
       120},
      {"contact unsupported counts", {{0ms, 100, kUnsupported}}, 2000ms, 2000ms, 100.0, 100, 100},
      {"no time yet", {{5000ms, 100}}, 5000ms, 0ms, std::nullopt, 100, 100},
      {"nothing", {}, 5000ms, 0ms, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto figures = feed(c.events).figures(c.now);
    EXPECT_EQ(figures.duration, c.now);
    EXPECT_EQ(figures.measured, c.measured);
    // Must stop the test on a mismatch, as both optionals are dereferenced next.
    ASSERT_EQ(figures.average.has_value(), c.average.has_value());
    if (c.average) {
      EXPECT_NEAR(*figures.average, *c.average, 1e-9);
    }
    EXPECT_EQ(figures.minimum, c.minimum);
    EXPECT_EQ(figures.maximum, c.maximum);
  }
}

TEST(SessionStats, TimeInZonesFollowsTheSameWeights) {
  const auto figures =
      feed({{0ms, 100}, {1000ms, 160}, {1500ms, 120}, {4500ms, 130}, {14500ms, 100}})
          .figures(16500ms);
  const double mean_of_samples = (100 + 160 + 120 + 130 + 100) / 5.0;
  EXPECT_GT(std::abs(*figures.average - mean_of_samples), 1.0);
  // Index 0 is the time below zone 1. Zone 1 gets 100 bpm for 1 s + 2 s, zone 2 gets 120 for 3 s
  // and 130 for the capped 5 s, zone 4 gets 160 for 0.5 s.
  const std::array<Millis, kZoneCount + 1> expected = {0ms, 3000ms, 8000ms, 0ms, 500ms, 0ms};
  EXPECT_EQ(figures.time_in_zone, expected);
}

TEST(SessionStats, EnergyIsTheIncreaseOfTheSensorsTotal) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, SensorContact>> kj;
    double increase_kj;
  };
  // A falling total is a reset: 1000 to 1030 gives 30, the drop to 5 adds nothing, 5 to 25 gives
  // 20, so 50. A value read off the skin adds nothing but becomes the new base: 110 is skipped,
  // then 20 + 5 = 25.
  const std::vector<Case> cases = {
      {"rising", {{1000, kOn}, {1010, kOn}, {1030, kOn}}, 30},
      {"reset: on from the new value", {{1000, kOn}, {1030, kOn}, {5, kOn}, {25, kOn}}, 50},
      {"stuck at 0xFFFF", {{65500, kOn}, {65530, kOn}, {65535, kOn}, {65535, kOn}}, 35},
      {"stuck, then reset", {{65530, kOn}, {65535, kOn}, {65535, kOn}, {0, kOn}, {12, kOn}}, 17},
      {"not while off the skin", {{100, kOn}, {110, kOff}, {130, kOn}, {135, kOn}}, 25},
      {"a single value", {{400, kOn}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Event> events;
    for (std::size_t i = 0; i < c.kj.size(); ++i)
      events.push_back({seconds(i), 150, c.kj[i].second, c.kj[i].first});
    // The user's data is there, yet the sensor's own figure wins.
    const auto figures = feed(events, kMan).figures(seconds(c.kj.size()));
    // Holds for the single value too: its increase is 0, yet the estimate does not step in.
    EXPECT_EQ(figures.energy_source, EnergySource::kSensor);
    EXPECT_NEAR(figures.energy_kcal, c.increase_kj / 4.184, 1e-9);
  }
}

TEST(SessionStats, WithoutTheSensorsFigureEnergyIsEstimatedFromTheUsersData) {
  std::vector<Event> events;
  // A minute at 40 bpm (Keytel below 0, counted as 0), then ten at 150 bpm.
  for (int s = 0; s < 60; ++s) events.push_back({seconds(s), 40});
  for (int s = 60; s < 660; ++s) events.push_back({seconds(s), 150});

  const auto estimated = feed(events, kMan).figures(seconds(660));
  EXPECT_EQ(estimated.energy_source, EnergySource::kEstimate);
  // The floor of 0 has to apply to each rate, not to the sum: the minute at 40 bpm would otherwise
  // take about 1.89 kcal off the 146.97.
  EXPECT_NEAR(estimated.energy_kcal, 10 * 14.6972036, 1e-5);

  const auto without_user = feed(events).figures(seconds(660));
  EXPECT_EQ(without_user.energy_source, EnergySource::kNone);
  EXPECT_EQ(without_user.energy_kcal, 0);
}

TEST(Keytel, KilocaloriesPerMinuteNeverBelowZero) {
  struct Case {
    Body body;
    Bpm bpm;
    double kcal_per_minute;
  };
  const std::vector<Case> cases = {
      {{Sex::kMale, 80, 30}, 150, 14.6972036},
      {{Sex::kMale, 80, 30}, 60, 1.1262189},
      {{Sex::kFemale, 60, 30}, 150, 9.8756692},
      {{Sex::kMale, 50, 20}, 40, 0},     // -3.80 by the formula
      {{Sex::kFemale, 100, 20}, 60, 0},  // -1.13 by the formula
  };
  for (const auto& c : cases)
    EXPECT_NEAR(keytel_kcal_per_minute(c.body, c.bpm), c.kcal_per_minute, 1e-6) << c.bpm;
}
