/*
 * Drives Periods by hand, giving each call its time, so that long waits cost nothing. Each call
 * returns the sessions it began or ended, and told() turns them into short text to compare. The
 * calls of a test form one history, so their order matters.
 */
#include "session/periods.hpp"

#include <gtest/gtest.h>

using namespace quellmora::session;
using namespace std::chrono_literals;
using Kind = PeriodChange::Kind;

namespace {

TimePoint at(Duration since_start) {
  return TimePoint{} + 1h + since_start;
}

// What changed, as "+A@10s" (began) and "-A@70s" (ended): sensor, number, time.
std::string told(const PeriodChanges& changes) {
  std::string text;
  for (const auto& change : changes) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(change.at - at(0s)).count();
    text += (change.kind == Kind::kBegan ? "+" : "-") + change.period.sensor_id +
            std::to_string(change.period.number) + "@" + std::to_string(seconds) + "s ";
  }
  return text;
}

}  // namespace

TEST(Periods, ASessionSurvivesShortLossesOfItsSensorAndEndsAtALongOne) {
  Periods periods;
  EXPECT_EQ(told(periods.live("A", at(0s))), "+A1@0s ");
  EXPECT_EQ(told(periods.lost(at(60s), false)), "");
  // A loss is forgiven for two minutes: 60 s + 120 s = 180 s, so the tick at 179 s is still too
  // early.
  EXPECT_EQ(periods.next_deadline(), at(180s));
  EXPECT_EQ(told(periods.tick(at(179s))), "");
  EXPECT_EQ(told(periods.live("A", at(179s))), "");  // back in time: the same session
  EXPECT_EQ(periods.next_deadline(), std::nullopt);

  EXPECT_EQ(told(periods.lost(at(200s), false)), "");
  EXPECT_EQ(told(periods.tick(at(320s))), "-A1@200s ");  // ended at the loss, not at the check
  EXPECT_EQ(told(periods.live("A", at(400s))), "+A2@400s ");
}

TEST(Periods, ALongLossNoticedOnlyWhenTheSensorIsBackStillEndsTheSession) {
  Periods periods;
  periods.live("A", at(0s));
  periods.lost(at(10s), false);
  // No tick ran in between, so live() itself first closes A1 at its loss and then begins A2.
  EXPECT_EQ(told(periods.live("A", at(300s))), "-A1@10s +A2@300s ");
}

TEST(Periods, AnotherSensorADisconnectByHandAndANewSessionByHandEachEndTheSession) {
  Periods periods;
  periods.live("A", at(0s));
  EXPECT_EQ(told(periods.live("B", at(30s))), "-A1@30s +B2@30s ");
  periods.lost(at(40s), false);
  // C comes only 10 s after the loss, but another sensor ends the session at once, dated to the
  // loss at 40 s.
  EXPECT_EQ(told(periods.live("C", at(50s))), "-B2@40s +C3@50s ");
  EXPECT_EQ(told(periods.restart(at(60s))), "-C3@60s +C4@60s ");
  EXPECT_EQ(told(periods.lost(at(70s), true)), "-C4@70s ");
  EXPECT_EQ(periods.current(), std::nullopt);
  EXPECT_EQ(told(periods.restart(at(80s))), "");
  EXPECT_EQ(told(periods.lost(at(90s), false)), "");
}

TEST(Periods, ANewSessionAskedForDuringALossBeginsOnlyWhenTheSensorIsBack) {
  Periods periods;
  periods.live("A", at(0s));
  periods.lost(at(20s), false);
  // Ends at the loss at 20 s, not at the request at 30 s, and nothing new begins until the sensor
  // is live.
  EXPECT_EQ(told(periods.restart(at(30s))), "-A1@20s ");
  EXPECT_EQ(told(periods.live("A", at(40s))), "+A2@40s ");
}
