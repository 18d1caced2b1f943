#include "insight/rr_cleaning.hpp"

#include <cstdlib>

namespace quellmora::insight {
namespace {

// 300 ms and 2000 ms in 1/1024 s, compared exactly as rr * 1000 against ms * 1024.
constexpr std::uint32_t kShortestMsTimes1024 = 300 * 1024;
constexpr std::uint32_t kLongestMsTimes1024 = 2000 * 1024;
// This many artifacts in a row mean the rhythm itself has moved, not that beats were misread:
// the next beat in range becomes the new reference, else one change of pace would lock every
// later beat out.
constexpr int kArtifactRunBeforeReseed = 5;

bool in_range(Rr1024 rr) {
  auto scaled = static_cast<std::uint32_t>(rr) * 1000;
  return scaled >= kShortestMsTimes1024 && scaled <= kLongestMsTimes1024;
}

// More than 20 % away from the reference.
bool differs_too_much(Rr1024 rr, Rr1024 reference) {
  return 5 * std::abs(static_cast<std::int32_t>(rr) - reference) > reference;
}

}  // namespace

CleanedBeat RrCleaner::take(Rr1024 rr) {
  if (!in_range(rr)) {
    follows_clean_ = false;
    return {rr, BeatVerdict::kOutOfRange, std::nullopt};
  }
  if (artifact_run_ >= kArtifactRunBeforeReseed) reference_.reset();
  if (reference_ && differs_too_much(rr, *reference_)) {
    follows_clean_ = false;
    ++artifact_run_;
    return {rr, BeatVerdict::kArtifact, std::nullopt};
  }
  CleanedBeat beat{rr, BeatVerdict::kClean, std::nullopt};
  if (reference_ && follows_clean_) beat.difference = static_cast<std::int32_t>(rr) - *reference_;
  reference_ = rr;
  follows_clean_ = true;
  artifact_run_ = 0;
  return beat;
}

void RrCleaner::break_continuity() {
  reference_.reset();
  follows_clean_ = false;
  artifact_run_ = 0;
}

}  // namespace quellmora::insight
