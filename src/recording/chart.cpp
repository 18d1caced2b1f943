/*
 * Streams a recording once into a list of timed rates, then reduces that list to a lowest and
 * highest rate per pixel column. The reduction reads only the points it is given, so another width
 * or time range needs no second pass over the file.
 */
#include "recording/chart.hpp"

#include <algorithm>

#include "recording/recording_scan.hpp"

namespace quellmora::recording {

Result<ChartSeries> read_chart_series(const std::filesystem::path& file) {
  ChartSeries series;
  std::int64_t last_t_ms = 0;
  auto scanned = scan_recording(file, [&](const RecordedSample& sample) {
    // Taken before the rate is checked, so a sample with a rate of 0 still lengthens the duration.
    last_t_ms = sample.t_ms;
    if (sample.bpm > 0) series.points.push_back({sample.t_ms, sample.bpm});
  });
  if (!scanned) return failure(scanned.error());
  series.header = std::move(scanned->header);
  series.duration_ms = scanned->end ? std::max(scanned->end->t_ms, last_t_ms) : last_t_ms;
  return series;
}

std::vector<ChartColumn> reduce_to_columns(std::span<const ChartPoint> points, std::size_t columns,
                                           std::int64_t begin_ms, std::int64_t end_ms) {
  std::vector<ChartColumn> reduced(columns);
  if (columns == 0 || end_ms <= begin_ms) return reduced;
  // Milliseconds times columns stays far inside 64 bits for any session length.
  auto span = static_cast<std::uint64_t>(end_ms - begin_ms);
  for (const auto& point : points) {
    if (point.t_ms < begin_ms || point.t_ms >= end_ms) continue;
    // The range check keeps the index below `columns`: for [0, 10000) in 4 columns, 2500 ms gives
    // 2500 * 4 / 10000 = 1 and 9999 ms gives 3.
    auto index = static_cast<std::size_t>(static_cast<std::uint64_t>(point.t_ms - begin_ms) *
                                          columns / span);
    auto& column = reduced[index];
    // An empty column's 0 would win every std::min, so the first point sets the minimum.
    column.min_bpm = column.count == 0 ? point.bpm : std::min(column.min_bpm, point.bpm);
    column.max_bpm = std::max(column.max_bpm, point.bpm);
    ++column.count;
  }
  return reduced;
}

}  // namespace quellmora::recording
