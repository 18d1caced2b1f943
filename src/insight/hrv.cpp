#include "insight/hrv.hpp"

#include <cmath>
#include <cstdlib>

namespace quellmora::insight {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFewestBeats = 30;
constexpr double kMostExcludedPercent = 5.0;
// A longer silence between notifications with RR ends a span of continuous beats: no RR is that
// long, so beats went unreported (a pause in notifications, or the sensor sending none).
constexpr Millis kLongestGap = 3s;
// The RR of a span must add up to its elapsed time within this fraction...
constexpr double kRrSumTolerance = 0.10;
// ...once the span is long enough for a beat more or less at its ends not to matter.
constexpr Millis kShortestJudgedSpan = 10s;
// No RR for this long and this many notifications: the sensor does not send them.
constexpr Millis kNoRrAfter = 5s;
constexpr std::size_t kNoRrAfterNotifications = 5;
// 50 ms is 51.2 in 1/1024 s: a difference counts when |d| * 1000 > 50 * 1024.
constexpr std::int64_t kNn50Times1000 = 50 * 1024;

double to_ms(double rr_1024) {
  return rr_1024 * 1000.0 / 1024.0;
}

// Whether RR summing to rr_sum fit the time between a span's first and last notification.
// The first notification's RR are not in rr_sum: those beats came before the span began.
bool span_adds_up(Millis elapsed, std::uint64_t rr_sum) {
  if (elapsed < kShortestJudgedSpan) return true;
  auto elapsed_ms = static_cast<double>(elapsed.count());
  return std::abs(to_ms(static_cast<double>(rr_sum)) - elapsed_ms) <= kRrSumTolerance * elapsed_ms;
}

// Sums over a window's clean beats and their successive differences.
struct BeatSums {
  std::size_t clean = 0;
  std::size_t excluded = 0;
  std::uint64_t rr_sum = 0;
  std::size_t differences = 0;
  double squared_differences = 0;
  std::size_t nn50 = 0;
};

template <class Beats>
BeatSums sum_beats(const Beats& beats, std::size_t first, std::size_t end) {
  BeatSums sums;
  for (std::size_t i = first; i < end; ++i) {
    const auto& beat = beats[i];
    if (beat.verdict != BeatVerdict::kClean) {
      ++sums.excluded;
      continue;
    }
    ++sums.clean;
    sums.rr_sum += beat.rr;
    // The window's first beat differs from one before the window.
    if (!beat.difference || i == first) continue;
    std::int64_t difference = *beat.difference;
    ++sums.differences;
    sums.squared_differences += static_cast<double>(difference * difference);
    if (std::abs(difference) * 1000 > kNn50Times1000) ++sums.nn50;
  }
  return sums;
}

template <class Beats>
HrvValues values_of(const BeatSums& sums, const Beats& beats, std::size_t first, std::size_t end) {
  double mean_rr = static_cast<double>(sums.rr_sum) / static_cast<double>(sums.clean);
  double squared_deviations = 0;
  for (std::size_t i = first; i < end; ++i) {
    if (beats[i].verdict != BeatVerdict::kClean) continue;
    double deviation = beats[i].rr - mean_rr;
    squared_deviations += deviation * deviation;
  }
  auto differences = static_cast<double>(sums.differences);
  HrvValues values;
  values.rmssd_ms = to_ms(std::sqrt(sums.squared_differences / differences));
  values.sdnn_ms = to_ms(std::sqrt(squared_deviations / static_cast<double>(sums.clean - 1)));
  values.pnn50_percent = 100.0 * static_cast<double>(sums.nn50) / differences;
  values.mean_bpm = 60'000.0 / to_ms(mean_rr);
  return values;
}

HrvState judge(const BeatSums& sums, bool rr_add_up, double excluded_percent) {
  if (!rr_add_up) return HrvState::kRrDoNotAddUp;
  if (sums.clean < kFewestBeats || sums.differences == 0) return HrvState::kFilling;
  if (excluded_percent > kMostExcludedPercent) return HrvState::kTooManyArtifacts;
  return HrvState::kAvailable;
}

}  // namespace

void HrvTracker::add(Millis arrival, std::span<const Rr1024> rr_1024) {
  Arrival entry{arrival, static_cast<std::uint32_t>(rr_1024.size()), 0, false};
  if (!rr_1024.empty()) {
    if (last_rr_at_ && arrival - *last_rr_at_ > kLongestGap) {
      entry.after_pause = true;
      cleaner_.break_continuity();
    }
    last_rr_at_ = arrival;
  }
  for (auto rr : rr_1024) {
    beats_.push_back(cleaner_.take(rr));
    entry.rr_sum += rr;
  }
  // Only notifications with beats are kept, so that storage and the cost of a figure follow
  // the heart, not the notification rate.
  if (!rr_1024.empty()) arrivals_.push_back(entry);

  last_arrival_ = arrival;
  if (!rr_1024.empty()) {
    without_rr_ = 0;
  } else if (without_rr_++ == 0) {
    without_rr_since_ = arrival;
  }
  forget_before(arrival - kStandardWindow);
}

void HrvTracker::reset() {
  *this = HrvTracker();
}

void HrvTracker::forget_before(Millis cutoff) {
  while (!arrivals_.empty() && arrivals_.front().at <= cutoff) {
    beats_.erase(beats_.begin(), beats_.begin() + arrivals_.front().beats);
    arrivals_.pop_front();
  }
}

bool HrvTracker::sends_no_rr() const {
  return without_rr_ >= kNoRrAfterNotifications && last_arrival_ - without_rr_since_ >= kNoRrAfter;
}

HrvTracker::Range HrvTracker::window_range(Millis window, Millis now) const {
  Range range;
  std::size_t beat = 0;
  for (std::size_t i = 0; i < arrivals_.size(); ++i) {
    const auto& arrival = arrivals_[i];
    if (arrival.at <= now - window) {
      range.first_arrival = i + 1;
      range.first_beat = beat + arrival.beats;
    }
    if (arrival.at > now) break;
    beat += arrival.beats;
    range.end_arrival = i + 1;
    range.end_beat = beat;
  }
  return range;
}

bool HrvTracker::rr_add_up(const Range& range) const {
  bool add_up = true;
  std::optional<Millis> first, last;
  std::uint64_t rr_sum = 0;
  for (std::size_t i = range.first_arrival; i < range.end_arrival; ++i) {
    const auto& arrival = arrivals_[i];
    if (!first || arrival.after_pause) {
      if (first) add_up = add_up && span_adds_up(*last - *first, rr_sum);
      first = arrival.at;
      rr_sum = 0;
    } else {
      rr_sum += arrival.rr_sum;
    }
    last = arrival.at;
  }
  if (first) add_up = add_up && span_adds_up(*last - *first, rr_sum);
  return add_up;
}

HrvFigures HrvTracker::figures(Millis window, Millis now) const {
  HrvFigures figures;
  if (sends_no_rr()) {
    figures.state = HrvState::kNoRr;
    return figures;
  }
  auto range = window_range(window, now);
  auto sums = sum_beats(beats_, range.first_beat, range.end_beat);
  figures.beats = sums.clean;
  figures.excluded = sums.excluded;
  auto all = static_cast<double>(sums.clean + sums.excluded);
  figures.excluded_percent = all == 0 ? 0.0 : 100.0 * static_cast<double>(sums.excluded) / all;
  figures.rr_add_up = rr_add_up(range);
  figures.state = judge(sums, figures.rr_add_up, figures.excluded_percent);
  if (figures.state == HrvState::kAvailable) {
    figures.values = values_of(sums, beats_, range.first_beat, range.end_beat);
  }
  return figures;
}

}  // namespace quellmora::insight
