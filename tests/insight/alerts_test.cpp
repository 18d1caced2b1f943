/*
 * Plays scripted heart rates, one update a second, into the rate alerts and compares what fired,
 * with its second, kind and rate, to the expected list. A case is a list of stretches that run()
 * feeds in order to a new HeartRateAlerts, so no wait or cooldown carries over between cases. Time
 * comes only from the seconds passed in, so a 300 s case needs no real waiting. The low battery
 * rule is driven directly, on one object that keeps its state between levels.
 */
#include "insight/alerts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

using namespace quellmora::insight;
using std::chrono::seconds;

namespace {

constexpr auto kHigh = AlertKind::kHigh;
constexpr auto kLow = AlertKind::kLow;

// From second `from` to second `to`, one update a second.
struct Stretch {
  int from, to;
  std::optional<Bpm> bpm;
  bool live = true;
  SensorContact contact = SensorContact::kOn;
};

struct Fired {
  int at;
  AlertKind kind;
  Bpm bpm;
  bool operator==(const Fired&) const = default;
  friend void PrintTo(const Fired& fired, std::ostream* out) {
    *out << (fired.kind == AlertKind::kHigh ? "high " : "low ") << fired.bpm << " at " << fired.at
         << " s";
  }
};

// High above 150, low below 50.
const AlertRules kBoth{{true, 150}, {true, 50}};

// Both ends of a stretch are played, so the next one starts a second later: {0, 9} is followed by
// {10, 12}.
std::vector<Fired> run(const std::vector<Stretch>& stretches, AlertRules rules = kBoth) {
  HeartRateAlerts alerts(rules);
  std::vector<Fired> fired;
  for (const auto& stretch : stretches)
    for (int s = stretch.from; s <= stretch.to; ++s)
      if (auto alert = alerts.update(seconds(s), stretch.bpm, {stretch.live, stretch.contact}))
        fired.push_back({s, alert->kind, alert->bpm});
  return fired;
}

}  // namespace

// The wait counts from the first update past the threshold: past from 10 fires at 15, while 10 to
// 14 is five updates but only 4 s. One stale, contactless or rateless second at 14 makes 15 the
// new start, hence 20.
TEST(HeartRateAlerts, FireOnceTheRateStaysPastForFiveSeconds) {
  struct Case {
    const char* name;
    std::vector<Stretch> stretches;
    std::vector<Fired> fired;
    AlertRules rules = kBoth;
  };
  const std::vector<Case> cases = {
      {"a 3 s spike", {{0, 9, 140}, {10, 12, 170}, {13, 30, 140}}, {}},
      {"4 s past, 5 s apart", {{0, 9, 140}, {10, 14, 170}, {15, 30, 140}}, {}},
      {"at the threshold is not past", {{0, 30, 150}}, {}},
      {"sustained: once, however long", {{0, 9, 140}, {10, 300, 170}}, {{15, kHigh, 170}}},
      {"low", {{0, 9, 60}, {10, 30, 45}}, {{15, kLow, 45}}},
      {"switched off", {{0, 9, 140}, {10, 30, 170}, {31, 60, 45}}, {}, AlertRules{}},
      {"stale throughout", {{0, 30, 170, false}}, {}},
      {"no contact throughout", {{0, 30, 170, true, SensorContact::kOff}}, {}},
      {"contact unsupported", {{0, 30, 170, true, SensorContact::kUnsupported}}, {{5, kHigh, 170}}},
      {"stale restarts the wait",
       {{10, 13, 170}, {14, 14, 170, false}, {15, 30, 170}},
       {{20, kHigh, 170}}},
      {"no contact restarts the wait",
       {{10, 13, 170}, {14, 14, 170, true, SensorContact::kOff}, {15, 30, 170}},
       {{20, kHigh, 170}}},
      {"no rate restarts the wait",
       {{10, 13, 170}, {14, 14, std::nullopt}, {15, 30, 170}},
       {{20, kHigh, 170}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.stretches, c.rules), c.fired) << c.name;
}

// A second alert needs the rate seen back by 5 (145 for high, 55 for low) once the cooldown is
// over; a return from 20 to 40 is too early and isn't remembered. After a return that lasts to 80,
// the five-second wait runs anew from 81, giving 86.
TEST(HeartRateAlerts, FireAgainOnlyAfterCooldownAndHysteresisBoth) {
  struct Case {
    const char* name;
    std::vector<Stretch> stretches;
    std::vector<Fired> fired;
  };
  // Each fires first at 15 (past from 10).
  const std::vector<Case> cases = {
      {"back by 5 after the cooldown",
       {{10, 19, 170}, {20, 80, 145}, {81, 120, 170}},
       {{15, kHigh, 170}, {86, kHigh, 170}}},
      {"cooldown alone: still past at 75", {{10, 200, 170}}, {{15, kHigh, 170}}},
      {"cooldown alone: back by only 4",
       {{10, 19, 170}, {20, 80, 146}, {81, 120, 170}},
       {{15, kHigh, 170}}},
      {"hysteresis alone: back before the cooldown",
       {{10, 19, 170}, {20, 40, 120}, {41, 200, 170}},
       {{15, kHigh, 170}}},
      {"low: back by 5 after the cooldown",
       {{10, 19, 40}, {20, 80, 55}, {81, 120, 40}},
       {{15, kLow, 40}, {86, kLow, 40}}},
      {"low: back by only 4", {{10, 19, 40}, {20, 80, 54}, {81, 120, 40}}, {{15, kLow, 40}}},
      {"stale at the cooldown's end does not re-arm",
       {{10, 19, 170}, {20, 80, 140, false}, {81, 120, 170}},
       {{15, kHigh, 170}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.stretches), c.fired) << c.name;
}

TEST(LowBatteryRule, FiresOncePerSessionAtFifteenPercentOrLess) {
  LowBatteryRule rule;
  const std::vector<std::pair<std::uint8_t, bool>> first = {{80, false}, {16, false}, {15, true},
                                                            {14, false}, {50, false}, {5, false}};
  // The cast makes a failure print the level as a number; a std::uint8_t would be streamed as a
  // character.
  for (const auto& [level, fires] : first) EXPECT_EQ(rule.update(level), fires) << int(level);

  rule.new_session();
  EXPECT_FALSE(rule.update(16));
  EXPECT_TRUE(rule.update(10));
  EXPECT_FALSE(rule.update(10));
}
