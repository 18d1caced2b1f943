#pragma once
// Cleaning a stream of RR intervals before any variability figure is taken from it.
#include <cstdint>
#include <optional>

namespace quellmora::insight {

// An RR interval in 1/1024 s, as sensors send it.
using Rr1024 = std::uint16_t;

enum class BeatVerdict : std::uint8_t {
  kClean,
  kOutOfRange,  // shorter than 300 ms or longer than 2000 ms
  kArtifact,    // more than 20 % away from the last clean beat
};

struct CleanedBeat {
  Rr1024 rr = 0;
  BeatVerdict verdict = BeatVerdict::kClean;
  // To the clean beat just before, in 1/1024 s; none when an excluded beat or a pause lies
  // between them, as a difference across a gap is not a successive one.
  std::optional<std::int32_t> difference;
  bool operator==(const CleanedBeat&) const = default;
};

// Judges beats one at a time against the last clean beat (the Malik rule). Excluded beats are
// dropped, never interpolated.
class RrCleaner {
 public:
  CleanedBeat take(Rr1024 rr);
  // Beats may be missing across a pause: the next beat starts afresh.
  void break_continuity();

 private:
  std::optional<Rr1024> reference_;
  bool follows_clean_ = false;
  int artifact_run_ = 0;
};

}  // namespace quellmora::insight
