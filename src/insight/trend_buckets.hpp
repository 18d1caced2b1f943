#pragma once
// The long trend of a session: the lowest and highest rate of every 5 s of the last 30 minutes,
// so a view draws at most 360 bands however long the session runs; and the reduction of a long
// series to one low-high band per pixel column for a history chart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "insight/reading.hpp"
#include "insight/zones.hpp"

namespace quellmora::insight {

inline constexpr Millis kTrendBucketSpan = std::chrono::seconds(5);
inline constexpr std::size_t kTrendBucketCount = 360;  // 30 minutes

struct TrendBucket {
  Millis start{};  // since the session's origin
  Bpm min = 0;
  Bpm max = 0;
  std::uint8_t min_zone = 0;
  std::uint8_t max_zone = 0;
  bool operator==(const TrendBucket&) const = default;
};

// A ring of buckets numbered from the session's origin. Each slot knows the bucket it holds, so a
// slot left over from 30 minutes ago reads as empty and adding a sample costs O(1) after any gap.
class TrendBuckets {
 public:
  TrendBuckets(Millis origin, ZoneTable zones);
  // Samples before the origin or older than the ring are dropped.
  void add(TimedBpm sample);
  // The buckets that hold samples, oldest first; gaps are left out.
  std::vector<TrendBucket> buckets() const;

 private:
  struct Slot {
    std::int64_t index = -1;  // the bucket number it holds, -1 when empty
    Bpm min = 0;
    Bpm max = 0;
  };

  Millis origin_;
  ZoneTable zones_;
  std::array<Slot, kTrendBucketCount> slots_{};
  std::int64_t newest_ = -1;
};

struct ColumnRange {
  Bpm min = 0;
  Bpm max = 0;
  bool operator==(const ColumnRange&) const = default;
};

// The samples of [from, to) spread by time over `columns` columns of equal span, each column the
// lowest and highest rate that fell into it, none for a column without a sample. One pass: O(N).
std::vector<std::optional<ColumnRange>> reduce_to_columns(std::span<const TimedBpm> samples,
                                                          Millis from, Millis to,
                                                          std::size_t columns);

}  // namespace quellmora::insight
