#include "insight/trend_buckets.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

using namespace quellmora::insight;
using namespace std::chrono_literals;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// Zones by 190: 95, 114, 133, 152, 171.
TrendBuckets trend() {
  return TrendBuckets(Millis{0}, zone_table({}));
}

// The base rate of a 5 s bucket, climbing 1 bpm a bucket from 90; the bucket's 5 samples run
// from it to 4 above.
Bpm base_of(std::int64_t bucket) {
  return static_cast<Bpm>(90 + bucket % 100);
}

}  // namespace

namespace quellmora::insight {

void PrintTo(const TrendBucket& bucket, std::ostream* out) {
  *out << bucket.start.count() << " ms: " << bucket.min << "-" << bucket.max << " (zones "
       << int(bucket.min_zone) << "-" << int(bucket.max_zone) << ")";
}

void PrintTo(const ColumnRange& range, std::ostream* out) {
  *out << range.min << "-" << range.max;
}

}  // namespace quellmora::insight

TEST(TrendBuckets, KeepTheLastThirtyMinutesOfFiveSecondBands) {
  auto buckets = trend();
  for (int s = 0; s < 40 * 60; ++s)
    buckets.add({seconds(s), static_cast<Bpm>(base_of(s / 5) + s % 5)});

  const auto kept = buckets.buckets();
  ASSERT_EQ(kept.size(), 360u);
  // Ten minutes scrolled off: the oldest band kept is bucket 120.
  EXPECT_EQ(kept.front(), (TrendBucket{minutes(10), 110, 114, 1, 2}));
  EXPECT_EQ(kept.back().start, minutes(40) - 5s);
  for (std::size_t i = 1; i < kept.size(); ++i) ASSERT_EQ(kept[i].start - kept[i - 1].start, 5s);
}

TEST(TrendBuckets, LeaveGapsOutAndDropWhatIsTooOld) {
  auto buckets = trend();
  buckets.add({0s, 100});
  buckets.add({4999ms, 120});
  buckets.add({20s, 150});
  buckets.add({-1s, 200});  // before the origin
  EXPECT_EQ(buckets.buckets(),
            (std::vector<TrendBucket>{{0s, 100, 120, 1, 2}, {20s, 150, 150, 3, 3}}));

  // An hour later the ring holds nothing of the first minute, though the slots are the same.
  buckets.add({60min + 1s, 80});
  buckets.add({60min + 2s, 180});
  buckets.add({25s, 90});  // late and long gone
  EXPECT_EQ(buckets.buckets(), (std::vector<TrendBucket>{{60min, 80, 180, 0, 5}}));

  // A late sample still inside the window joins its band.
  buckets.add({45min, 170});
  buckets.add({60min + 4s, 60});
  EXPECT_EQ(buckets.buckets(),
            (std::vector<TrendBucket>{{45min, 170, 170, 4, 4}, {60min, 60, 180, 0, 5}}));
}

TEST(ReduceToColumns, EachColumnIsTheLowAndHighOfItsSpan) {
  using Columns = std::vector<std::optional<ColumnRange>>;
  const std::vector<TimedBpm> samples = {
      {-1ms, 250},  // before the span
      {0ms, 100},    {1999ms, 110}, {2000ms, 90}, {2500ms, 95},
      {5000ms, 120}, {9999ms, 80},  {10s, 200},  // at the end: outside [from, to)
  };
  struct Case {
    const char* name;
    Millis from, to;
    std::size_t columns;
    Columns expected;
  };
  const std::vector<Case> cases = {
      {"2 s a column",
       0ms,
       10s,
       5,
       {ColumnRange{100, 110}, ColumnRange{90, 95}, ColumnRange{120, 120}, std::nullopt,
        ColumnRange{80, 80}}},
      {"one column", 0ms, 10s, 1, {ColumnRange{80, 120}}},
      {"a later span", 2s, 6s, 2, {ColumnRange{90, 95}, ColumnRange{120, 120}}},
      {"more columns than samples",
       0ms,
       4s,
       8,
       {ColumnRange{100, 100}, std::nullopt, std::nullopt, ColumnRange{110, 110},
        ColumnRange{90, 90}, ColumnRange{95, 95}, std::nullopt, std::nullopt}},
      {"no columns", 0ms, 10s, 0, {}},
      {"an empty span", 5s, 5s, 2, {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reduce_to_columns(samples, c.from, c.to, c.columns), c.expected) << c.name;
}
