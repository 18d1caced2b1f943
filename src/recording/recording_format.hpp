#pragma once
// The lines of a recording file:
//   # quellmora-recording {"version":1,"sensor_id":...,"sensor_name":...,"start":...}
//   t_ms,utc,bpm,contact,energy_kj,rr_ms
//   1250,2026-12-18T08:12:04.373Z,72,on,,832.031;843.750
//   # end {"t_ms":...,"utc":...,"recovered":false}
// Every line ends in '\n'; a line without one was torn by a crash.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ble/records.hpp"

namespace quellmora::recording {

inline constexpr int kFormatVersion = 1;
inline constexpr std::string_view kColumnLine = "t_ms,utc,bpm,contact,energy_kj,rr_ms";

struct RecordingHeader {
  std::string sensor_id;
  std::string sensor_name;
  std::int64_t start_unix_ms = 0;
  int version = kFormatVersion;
  bool operator==(const RecordingHeader&) const = default;
};

// One notification as recorded, at its time since the start and its wall time.
struct RecordedSample {
  std::int64_t t_ms = 0;
  std::int64_t unix_ms = 0;
  std::uint16_t bpm = 0;
  ble::SensorContact contact = ble::SensorContact::kUnsupported;
  std::optional<std::uint16_t> energy_kj;
  std::vector<std::uint16_t> rr_1024;
  bool operator==(const RecordedSample&) const = default;
};

struct EndMarker {
  std::int64_t t_ms = 0;
  std::int64_t unix_ms = 0;
  // Written by recovery rather than by a session that ended.
  bool recovered = false;
  bool operator==(const EndMarker&) const = default;
};

// The header and the column line, each with its '\n'.
std::string header_lines(const RecordingHeader& header);
std::optional<RecordingHeader> parse_header_line(std::string_view line);

// Appends the line with its '\n'.
void append_sample_line(std::string& out, const RecordedSample& sample);
// A whole line without its '\n'; false, with `into` unspecified, for anything else.
bool parse_sample_line(std::string_view line, RecordedSample& into);

std::string end_marker_line(const EndMarker& marker);
std::optional<EndMarker> parse_end_marker_line(std::string_view line);

// An RR interval in ms with three decimals, as written: raw x 1000 / 1024, rounded.
void append_rr_ms(std::string& out, std::uint16_t rr_1024);

}  // namespace quellmora::recording
