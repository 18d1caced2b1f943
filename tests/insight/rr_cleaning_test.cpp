#include "insight/rr_cleaning.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quellmora::insight;

namespace {

constexpr auto kClean = BeatVerdict::kClean;
constexpr auto kOut = BeatVerdict::kOutOfRange;
constexpr auto kArtifact = BeatVerdict::kArtifact;

struct Step {
  Rr1024 rr;
  BeatVerdict verdict;
  std::optional<std::int32_t> difference;
};

}  // namespace

TEST(RrCleaning, JudgesEachBeatAgainstTheLastCleanOne) {
  const std::vector<Step> steps = {
      {1024, kClean, std::nullopt},     // first beat: nothing to differ from
      {1024, kClean, 0},                // equal beats are kept
      {307, kOut, std::nullopt},        // 299.8 ms
      {1000, kClean, std::nullopt},     // no difference across an excluded beat
      {1200, kClean, 200},              // exactly 20 % above 1000
      {1441, kArtifact, std::nullopt},  // 5 x 241 > 1200
      {960, kClean, std::nullopt},      // exactly 20 % below 1200, after an artifact
      {308, kArtifact, std::nullopt},   // 300.8 ms: in range, far from 960
      {2048, kArtifact, std::nullopt},  // 2000 ms: in range, far from 960
      {2049, kOut, std::nullopt},       // 2000.98 ms
      {961, kClean, std::nullopt},
      {962, kClean, 1},
  };
  RrCleaner cleaner;
  for (const auto& step : steps) {
    EXPECT_EQ(cleaner.take(step.rr), (CleanedBeat{step.rr, step.verdict, step.difference}))
        << step.rr;
  }
}

TEST(RrCleaning, ASustainedChangeOfPaceBecomesTheNewReferenceAfterFiveArtifacts) {
  RrCleaner cleaner;
  cleaner.take(1024);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cleaner.take(640).verdict, kArtifact) << i;
  EXPECT_EQ(cleaner.take(640), (CleanedBeat{640, kClean, std::nullopt}));
  EXPECT_EQ(cleaner.take(650), (CleanedBeat{650, kClean, 10}));
  EXPECT_EQ(cleaner.take(1024).verdict, kArtifact);
}

TEST(RrCleaning, APauseStartsAfresh) {
  RrCleaner cleaner;
  cleaner.take(1024);
  cleaner.break_continuity();
  // 600 is 41 % away from 1024, but beats before a pause say nothing about those after it.
  EXPECT_EQ(cleaner.take(600), (CleanedBeat{600, kClean, std::nullopt}));
  EXPECT_EQ(cleaner.take(610), (CleanedBeat{610, kClean, 10}));
}
