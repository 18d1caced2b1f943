/*
 * Folds notifications into running figures, so a session of any length needs no list of its rates.
 * A rate is weighted once the next notification shows how long it held, and finish() closes the
 * last one at the end marker. Notifications must be added in time order.
 */
#include "recording/recording_summary.hpp"

#include <algorithm>

namespace quellmora::recording {
namespace {

// A rate holds until the next notification, but no longer than this: across a pause in
// notifications nothing is known.
constexpr std::int64_t kLongestHoldMs = 5000;

// A time that runs backwards weighs 0, and a gap of 8000 ms counts as 5000.
double hold_ms(std::int64_t from, std::int64_t to) {
  return static_cast<double>(std::clamp<std::int64_t>(to - from, 0, kLongestHoldMs));
}

}  // namespace

void SummaryBuilder::add(const RecordedSample& sample) {
  ++notifications_;
  if (held_) {
    double weight = hold_ms(held_since_ms_, sample.t_ms);
    weighted_sum_ += *held_ * weight;
    weight_ms_ += weight;
  }
  // A notification without a rate ends the hold, so the time after it has no weight.
  held_.reset();
  if (sample.bpm > 0) {
    min_ = std::min(min_.value_or(sample.bpm), sample.bpm);
    max_ = std::max(max_.value_or(sample.bpm), sample.bpm);
    held_ = sample.bpm;
    held_since_ms_ = sample.t_ms;
    plain_sum_ += sample.bpm;
    ++rated_;
  }
  hrv_.add(sample.t_ms, sample.rr_1024);
  last_t_ms_ = sample.t_ms;
  last_unix_ms_ = sample.unix_ms;
}

RecordingSummary SummaryBuilder::finish(std::string file_name, const RecordingHeader& header,
                                        const EndMarker& end) const {
  RecordingSummary summary;
  summary.file_name = std::move(file_name);
  summary.sensor_id = header.sensor_id;
  summary.sensor_name = header.sensor_name;
  summary.start_unix_ms = header.start_unix_ms;
  summary.end_unix_ms = end.unix_ms;
  summary.duration_ms = end.t_ms;
  summary.bpm_min = min_;
  summary.bpm_max = max_;
  // Works on copies, so finish() leaves the builder as it was.
  double weighted_sum = weighted_sum_, weight_ms = weight_ms_;
  if (held_) {
    double weight = hold_ms(held_since_ms_, end.t_ms);
    weighted_sum += *held_ * weight;
    weight_ms += weight;
  }
  // 60 from 0 ms and 120 from 1000 ms, ending at 4000, give (60 * 1000 + 120 * 3000) / 4000 = 105.
  // When no time passed, as with a single notification at the end time, the plain mean stands in.
  if (weight_ms > 0) {
    summary.bpm_avg = weighted_sum / weight_ms;
  } else if (rated_ > 0) {
    summary.bpm_avg = plain_sum_ / static_cast<double>(rated_);
  }
  summary.notifications = notifications_;
  summary.hrv = hrv_.figures();
  summary.recovered = end.recovered;
  return summary;
}

}  // namespace quellmora::recording
