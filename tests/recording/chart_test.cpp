#include <gtest/gtest.h>

#include "recording/chart.hpp"
#include "recording_fixture.hpp"

using namespace quellmora::recording;
using namespace quellmora::recording::testing;

TEST(RecordingChart, ColumnsKeepEachSpansLowestAndHighestRate) {
  const std::vector<ChartPoint> points{{0, 60},    {499, 90},  {500, 70},  {999, 65},
                                       {2500, 80}, {3999, 81}, {4000, 200}};
  // [0, 4000) in four columns of 1000 ms, in two of 2000 ms; points at or after the end and an
  // empty column (a gap to draw) as they should be.
  EXPECT_EQ(reduce_to_columns(points, 4, 0, 4000),
            (std::vector<ChartColumn>{{60, 90, 4}, {0, 0, 0}, {80, 80, 1}, {81, 81, 1}}));
  EXPECT_EQ(reduce_to_columns(points, 2, 0, 4000),
            (std::vector<ChartColumn>{{60, 90, 4}, {80, 81, 2}}));
  EXPECT_EQ(reduce_to_columns(points, 1, 500, 1000), (std::vector<ChartColumn>{{65, 70, 2}}));
  EXPECT_EQ(reduce_to_columns(points, 3, 10, 10), (std::vector<ChartColumn>(3)));
  EXPECT_TRUE(reduce_to_columns(points, 0, 0, 4000).empty());
}

TEST(RecordingChart, SeriesLeavesOutRatesOfZeroAndADamagedTail) {
  TestFolder folder;
  auto writer = RecordingWriter::start(folder.path, {"id", "H10"}, at(0ms), {});
  writer.add(measurement(70), at(1000ms));
  writer.add(measurement(0, {}, quellmora::ble::SensorContact::kOff), at(2000ms));
  writer.add(measurement(72), at(3000ms));
  auto path = writer.path();
  // Killed while writing: no end marker, half a line.
  write_file(path, read_file(path) + "4000,2026-12-1");
  auto series = read_chart_series(path);
  ASSERT_TRUE(series) << series.error();
  EXPECT_EQ(series->header.sensor_name, "H10");
  EXPECT_EQ(series->duration_ms, 3000);
  EXPECT_EQ(series->points, (std::vector<ChartPoint>{{1000, 70}, {3000, 72}}));
  EXPECT_FALSE(read_chart_series(folder.path / "missing.csv"));
}
