#include "insight/hrv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace quellmora::insight;
using namespace std::chrono_literals;

namespace {

struct Note {
  Millis at;
  std::vector<Rr1024> rr;
};
using Script = std::vector<Note>;

std::vector<Rr1024> repeat(std::vector<Rr1024> pattern, int times) {
  std::vector<Rr1024> series;
  for (int i = 0; i < times; ++i) series.insert(series.end(), pattern.begin(), pattern.end());
  return series;
}

std::vector<Rr1024> operator+(std::vector<Rr1024> a, const std::vector<Rr1024>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One notification per beat, sent as the beat ends: the RR add up to the arrival times.
Script beat_by_beat(const std::vector<Rr1024>& series, Millis start = 0ms) {
  Script script;
  double elapsed_ms = static_cast<double>(start.count());
  for (auto rr : series) {
    elapsed_ms += rr * 1000.0 / 1024.0;
    script.push_back({Millis(std::llround(elapsed_ms)), {rr}});
  }
  return script;
}

Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A notification every second, each with the same RR.
Script every_second(int count, std::vector<Rr1024> rr, Millis start = 0ms) {
  Script script;
  for (int i = 1; i <= count; ++i) script.push_back({start + i * 1s, rr});
  return script;
}

HrvTracker tracker_after(const Script& script) {
  HrvTracker tracker;
  for (const auto& note : script) tracker.add(note.at, note.rr);
  return tracker;
}

// 1000 ms and 1062.5 ms: every successive difference is 62.5 ms, so RMSSD is 62.5 and pNN50
// 100 % whichever beats are left out, and a difference taken across an exclusion or a pause
// between two equal beats would show as a 0 that lowers both.
constexpr Rr1024 kA = 1024;
constexpr Rr1024 kB = 1088;

struct HrvCase {
  const char* what;
  Script script;
  HrvState state;
  std::size_t beats;
  std::size_t excluded;
  std::optional<HrvValues> values;
};

}  // namespace

TEST(Hrv, FiguresOfKnownSeries) {
  const Script ectopic = beat_by_beat(repeat({kA, kB}, 15) + std::vector<Rr1024>{kA} +
                                      // premature and compensatory: two normal beats' time
                                      std::vector<Rr1024>{512, 1536} + repeat({kA, kB}, 15));
  const Script paused = beat_by_beat(repeat({kA, kB}, 20) + std::vector<Rr1024>{kA});
  const HrvCase cases[] = {
      // 1000, 1031.25, 968.75 ms, 20 times: 59 differences, 39 of +31.25 ms and 20 of -62.5 ms.
      // RMSSD = sqrt((39 x 31.25^2 + 20 x 62.5^2) / 59) = sqrt(116210.9375 / 59) = 44.381 ms;
      // pNN50 = 20 / 59 = 33.898 %; mean RR 1000 ms: 60 bpm;
      // SDNN = sqrt(40 x 31.25^2 / 59) = 25.731 ms.
      {"clean series", beat_by_beat(repeat({1024, 1056, 992}, 20)), HrvState::kAvailable, 60, 0,
       HrvValues{44.381042, 25.730843, 33.898305, 60.0}},
      // Equal beats are beats: 40 of 1000 ms, every difference 0.
      {"equal consecutive beats", beat_by_beat(repeat({kA}, 40)), HrvState::kAvailable, 40, 0,
       HrvValues{0.0, 0.0, 0.0, 60.0}},
      // 500 ms then 1500 ms after a 1000 ms beat: both over 20 % away, both out; the beat after
      // them equals the one before, so a difference across them would be 0.
      {"one ectopic beat", ectopic, HrvState::kAvailable, 61, 2,
       HrvValues{62.5, 31.505106, 100.0, 58.210736}},
      // 750 and 812.5 ms; one RR of 1562.5 ms where a beat went unseen.
      {"one missed beat",
       beat_by_beat(repeat({768, 832}, 20) + std::vector<Rr1024>{1600} + repeat({768, 832}, 10)),
       HrvState::kAvailable, 60, 1, HrvValues{62.5, 31.513718, 100.0, 76.8}},
      // 10 s without notifications between two equal beats: two spans, each adding up, and no
      // difference across the pause.
      {"10 s pause in notifications",
       paused + beat_by_beat(repeat({kA, kB}, 20), paused.back().at + 10s), HrvState::kAvailable,
       81, 0, HrvValues{62.5, 31.442310, 100.0, 58.203593}},
      {"30 beats are enough", beat_by_beat(repeat({kA, kB}, 15)), HrvState::kAvailable, 30, 0,
       HrvValues{62.5, 31.784227, 100.0, 58.181818}},
      {"29 beats are not", beat_by_beat(repeat({kA, kB}, 14) + std::vector<Rr1024>{kA}),
       HrvState::kFilling, 29, 0, std::nullopt},
      // 3 of 43 beats (7 %) shorter than 300 ms.
      {"more than 5 % excluded",
       beat_by_beat(repeat({kA, kB}, 20) + std::vector<Rr1024>{300, 300, 300}),
       HrvState::kTooManyArtifacts, 40, 3, std::nullopt},
      {"sensor without RR", every_second(10, {}), HrvState::kNoRr, 0, 0, std::nullopt},
      {"too early to tell a sensor without RR", every_second(3, {}), HrvState::kFilling, 0, 0,
       std::nullopt},
      // Two beats of 1 s every second: twice the time that passed.
      {"RR that do not add up", every_second(40, {kA, kA}), HrvState::kRrDoNotAddUp, 80, 0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto figures = tracker_after(c.script).figures(kStandardWindow, c.script.back().at);
    EXPECT_EQ(figures.state, c.state);
    EXPECT_EQ(figures.beats, c.beats);
    EXPECT_EQ(figures.excluded, c.excluded);
    EXPECT_EQ(figures.rr_add_up, c.state != HrvState::kRrDoNotAddUp);
    ASSERT_EQ(figures.values.has_value(), c.values.has_value());
    if (!c.values) continue;
    EXPECT_NEAR(figures.values->rmssd_ms, c.values->rmssd_ms, 1e-5);
    EXPECT_NEAR(figures.values->sdnn_ms, c.values->sdnn_ms, 1e-5);
    EXPECT_NEAR(figures.values->pnn50_percent, c.values->pnn50_percent, 1e-5);
    EXPECT_NEAR(figures.values->mean_bpm, c.values->mean_bpm, 1e-5);
  }
}

TEST(Hrv, ExcludedShareIsReportedBesideTheFigures) {
  auto script = beat_by_beat(repeat({kA, kB}, 30) + std::vector<Rr1024>{2100} + repeat({kA}, 1));
  auto figures = tracker_after(script).figures(kStandardWindow, script.back().at);
  EXPECT_EQ(figures.state, HrvState::kAvailable);
  EXPECT_NEAR(figures.excluded_percent, 100.0 / 62, 1e-9);
}

TEST(Hrv, TheWindowMovesOnAndJudgesItsRrAgain) {
  // A minute of RR twice as long as the time that passed, then 90 s of good ones.
  auto bad = every_second(60, {kA, kA});
  auto script = bad + beat_by_beat(repeat({kA, kB}, 45), bad.back().at);
  auto tracker = tracker_after(script);
  auto now = script.back().at;

  auto live = tracker.figures(kLiveWindow, now);
  EXPECT_TRUE(live.rr_add_up);
  EXPECT_EQ(live.state, HrvState::kAvailable);
  EXPECT_NEAR(live.values->rmssd_ms, 62.5, 1e-9);
  EXPECT_NEAR(static_cast<double>(live.beats), 58.0, 2.0);  // a minute of ~1031 ms beats

  auto standard = tracker.figures(kStandardWindow, now);
  EXPECT_FALSE(standard.rr_add_up);
  EXPECT_EQ(standard.state, HrvState::kRrDoNotAddUp);
  EXPECT_FALSE(standard.values);

  // Long after the last notification, nothing is left in the window.
  auto later = tracker.figures(kLiveWindow, now + 2min);
  EXPECT_EQ(later.state, HrvState::kFilling);
  EXPECT_EQ(later.beats, 0u);
}

TEST(Hrv, RrThatStartAgainEndTheNoRrState) {
  auto script = every_second(10, {}) + beat_by_beat(repeat({kA, kB}, 20), 10s);
  auto tracker = tracker_after(every_second(10, {}));
  EXPECT_EQ(tracker.figures(kLiveWindow, 10s).state, HrvState::kNoRr);
  tracker = tracker_after(script);
  auto figures = tracker.figures(kLiveWindow, script.back().at);
  EXPECT_EQ(figures.state, HrvState::kAvailable);
  EXPECT_EQ(figures.beats, 40u);
}

TEST(Hrv, KeepsOnlyFiveMinutes) {
  auto script = beat_by_beat(repeat({kA}, 600));  // ten minutes
  auto figures = tracker_after(script).figures(10min, script.back().at);
  EXPECT_EQ(figures.beats, 300u);
}
