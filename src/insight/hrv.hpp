#pragma once
// Heart-rate variability from a sensor's RR intervals: RMSSD, SDNN, pNN50 and the mean rate over
// a rolling window, with the reason whenever there is no figure to show.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "insight/reading.hpp"
#include "insight/rr_cleaning.hpp"

namespace quellmora::insight {

inline constexpr Millis kLiveWindow = std::chrono::seconds(60);
inline constexpr Millis kStandardWindow = std::chrono::minutes(5);

enum class HrvState : std::uint8_t {
  kAvailable,
  kFilling,           // fewer than 30 clean beats in the window so far
  kTooManyArtifacts,  // more than 5 % of the window's beats were excluded
  kRrDoNotAddUp,      // the sensor's RR do not add up to the time that passed: not usable
  kNoRr,              // the sensor sends no RR intervals at all (or has stopped)
};

struct HrvValues {
  double rmssd_ms = 0;
  double sdnn_ms = 0;
  double pnn50_percent = 0;
  double mean_bpm = 0;
};

struct HrvFigures {
  HrvState state = HrvState::kFilling;
  std::size_t beats = 0;     // clean beats in the window
  std::size_t excluded = 0;  // beats out of range or artifacts
  double excluded_percent = 0;
  bool rr_add_up = true;
  std::optional<HrvValues> values;  // only when kAvailable
};

// Keeps the last five minutes of one sensor's beats. Work per notification is bounded by its
// RR count; a figure costs one pass over the beats of its window (at most about 1000).
class HrvTracker {
 public:
  // One notification, with or without RR, at its arrival time (not earlier than the last).
  void add(Millis arrival, std::span<const Rr1024> rr_1024);
  // The window (now - window, now].
  HrvFigures figures(Millis window, Millis now) const;
  void reset();

 private:
  // A notification that carried beats.
  struct Arrival {
    Millis at;
    std::uint32_t beats = 0;
    std::uint32_t rr_sum = 0;  // 1/1024 s
    bool after_pause = false;  // the first with RR after more than 3 s without
  };

  // The arrivals and the beats of one window, as index ranges.
  struct Range {
    std::size_t first_arrival = 0, end_arrival = 0;
    std::size_t first_beat = 0, end_beat = 0;
  };

  void forget_before(Millis cutoff);
  bool sends_no_rr() const;
  Range window_range(Millis window, Millis now) const;
  bool rr_add_up(const Range& range) const;

  std::deque<Arrival> arrivals_;
  std::deque<CleanedBeat> beats_;
  RrCleaner cleaner_;
  std::optional<Millis> last_rr_at_;
  Millis last_arrival_{};
  // The run of notifications without RR up to the last one: how many, since when.
  std::size_t without_rr_ = 0;
  Millis without_rr_since_{};
};

}  // namespace quellmora::insight
