#include "recording/session_hrv.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace quellmora::recording;

namespace {

// One beat a second, alternating `low` and `low + 40` (1/1024 s), from `from_ms`.
void alternate(SessionHrv& hrv, int beats, std::uint16_t low, std::int64_t from_ms) {
  for (int i = 0; i < beats; ++i) {
    std::vector<std::uint16_t> rr{static_cast<std::uint16_t>(low + (i % 2) * 40)};
    hrv.add(from_ms + i * 1000, rr);
  }
}

// Every successive difference is 40/1024 s.
constexpr double kRmssd = 40 * 1000.0 / 1024;

}  // namespace

TEST(SessionHrv, NoFiguresBelowThirtyCleanBeats) {
  SessionHrv hrv;
  alternate(hrv, 29, 1000, 0);
  EXPECT_EQ(hrv.figures().beats, 29u);
  EXPECT_FALSE(hrv.figures().rmssd_ms);
  alternate(hrv, 1, 1000, 29'000);
  EXPECT_TRUE(hrv.figures().rmssd_ms);
}

TEST(SessionHrv, ArtifactsAreLeftOutAndNoDifferenceSpansThemOrAPause) {
  SessionHrv hrv;
  alternate(hrv, 40, 1000, 0);
  std::vector<std::uint16_t> artifact{1600};
  hrv.add(40'000, artifact);
  alternate(hrv, 40, 1000, 41'000);
  // After 10 s without notifications the rhythm may have changed: a new start, not artifacts.
  alternate(hrv, 40, 1400, 91'000);
  auto figures = hrv.figures();
  EXPECT_EQ(figures.beats, 120u);
  EXPECT_NEAR(figures.excluded_percent, 100.0 / 121, 1e-9);
  EXPECT_NEAR(*figures.rmssd_ms, kRmssd, 1e-9);
  EXPECT_GT(*figures.sdnn_ms, 150.0);  // the two rhythms 400/1024 s apart
}
