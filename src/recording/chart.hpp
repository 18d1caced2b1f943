#pragma once
// A recording as a chart draws it: its rates over time, and the min/max per pixel column that
// keeps every peak of a day-long session at any width.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/result.hpp"
#include "recording/recording_format.hpp"

namespace quellmora::recording {

struct ChartPoint {
  std::int64_t t_ms = 0;
  std::uint16_t bpm = 0;
  bool operator==(const ChartPoint&) const = default;
};

struct ChartSeries {
  RecordingHeader header;
  std::int64_t duration_ms = 0;    // to the end marker, or the last notification
  std::vector<ChartPoint> points;  // notifications with a rate (not 0), in file order
};

// Streams the file's valid lines; a damaged tail is left out, not reported.
Result<ChartSeries> read_chart_series(const std::filesystem::path& file);

struct ChartColumn {
  std::uint16_t min_bpm = 0;
  std::uint16_t max_bpm = 0;
  std::uint32_t count = 0;  // 0: no rate in this column (draw a gap)
  bool operator==(const ChartColumn&) const = default;
};

// Splits [begin_ms, end_ms) into `columns` equal spans and keeps each span's lowest and highest
// rate. Points outside the range are left out.
std::vector<ChartColumn> reduce_to_columns(std::span<const ChartPoint> points, std::size_t columns,
                                           std::int64_t begin_ms, std::int64_t end_ms);

}  // namespace quellmora::recording
