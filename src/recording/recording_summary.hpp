#pragma once
// What the history shows of a recording without reading it: the index entry, and the figures
// streamed from its notifications.
#include <cstdint>
#include <optional>
#include <string>

#include "recording/recording_format.hpp"
#include "recording/session_hrv.hpp"

namespace quellmora::recording {

struct RecordingSummary {
  std::string file_name;
  std::string sensor_id;
  std::string sensor_name;
  std::int64_t start_unix_ms = 0;
  std::int64_t end_unix_ms = 0;
  std::int64_t duration_ms = 0;
  // Over notifications with a rate (0 is a sensor with no reading); none when there was none.
  std::optional<std::uint16_t> bpm_min;
  std::optional<double> bpm_avg;  // weighted by how long each rate held, at most 5 s each
  std::optional<std::uint16_t> bpm_max;
  std::uint64_t notifications = 0;
  // Over the whole session, not a 5-minute window.
  SessionHrvFigures hrv;
  bool recovered = false;
  std::string title;  // the user's, empty until renamed
  bool operator==(const RecordingSummary&) const = default;
};

// Streams a recording's notifications into its summary.
class SummaryBuilder {
 public:
  void add(const RecordedSample& sample);
  // `end` is the end marker's time (or the last notification's, when recovering).
  RecordingSummary finish(std::string file_name, const RecordingHeader& header,
                          const EndMarker& end) const;
  std::uint64_t notifications() const { return notifications_; }
  // The time of the last notification; 0 before the first.
  std::int64_t last_t_ms() const { return last_t_ms_; }
  std::int64_t last_unix_ms() const { return last_unix_ms_; }

 private:
  std::uint64_t notifications_ = 0;
  std::int64_t last_t_ms_ = 0, last_unix_ms_ = 0;
  std::optional<std::uint16_t> min_, max_;
  // The rate held since held_since_ms_, not yet weighted.
  std::optional<std::uint16_t> held_;
  std::int64_t held_since_ms_ = 0;
  double weighted_sum_ = 0, weight_ms_ = 0;
  double plain_sum_ = 0;
  std::uint64_t rated_ = 0;
  SessionHrv hrv_;
};

}  // namespace quellmora::recording
