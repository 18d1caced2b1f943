/*
 * Condenses rates into low-high pairs, either live in a ring of time buckets or in one pass over a
 * given series. In the ring, a time gives a growing bucket number, and that number modulo the ring
 * size gives the slot. Reading walks the newest numbers and accepts a slot only if it carries the
 * expected one. Zones are looked up on reading, not stored per sample.
 */
#include "insight/trend_buckets.hpp"

#include <algorithm>

namespace quellmora::insight {
namespace {

constexpr auto kRingSize = static_cast<std::int64_t>(kTrendBucketCount);

void widen(Bpm& min, Bpm& max, Bpm bpm) {
  min = std::min(min, bpm);
  max = std::max(max, bpm);
}

}  // namespace

TrendBuckets::TrendBuckets(Millis origin, ZoneTable zones) : origin_(origin), zones_(zones) {}

void TrendBuckets::add(TimedBpm sample) {
  if (sample.at < origin_) return;
  const std::int64_t index = (sample.at - origin_) / kTrendBucketSpan;
  // With newest_ at 400, buckets 41 to 400 are kept. Bucket 40 shares slot 40 with bucket 400 and
  // would overwrite it.
  if (index <= newest_ - kRingSize) return;
  newest_ = std::max(newest_, index);
  Slot& slot = slots_[static_cast<std::size_t>(index % kRingSize)];
  // The slot is empty or left from an earlier turn of the ring, so its old range must not be
  // widened.
  if (slot.index != index) {
    slot = Slot{index, sample.bpm, sample.bpm};
    return;
  }
  widen(slot.min, slot.max, sample.bpm);
}

std::vector<TrendBucket> TrendBuckets::buckets() const {
  std::vector<TrendBucket> out;
  out.reserve(kTrendBucketCount);
  for (std::int64_t index = std::max<std::int64_t>(0, newest_ - kRingSize + 1); index <= newest_;
       ++index) {
    const Slot& slot = slots_[static_cast<std::size_t>(index % kRingSize)];
    // A gap leaves slots untouched, so they may still hold a bucket from an earlier turn.
    if (slot.index != index) continue;
    out.push_back({index * kTrendBucketSpan, slot.min, slot.max,
                   static_cast<std::uint8_t>(zones_.zone_of(slot.min)),
                   static_cast<std::uint8_t>(zones_.zone_of(slot.max))});
  }
  return out;
}

std::vector<std::optional<ColumnRange>> reduce_to_columns(std::span<const TimedBpm> samples,
                                                          Millis from, Millis to,
                                                          std::size_t columns) {
  std::vector<std::optional<ColumnRange>> out(columns);
  // Also keeps the division below from meeting a zero span.
  if (columns == 0 || to <= from) return out;
  const auto span = (to - from).count();
  const auto count = static_cast<std::int64_t>(columns);
  for (const auto& sample : samples) {
    // `to` itself must stay out: over 0 to 1000 ms with 4 columns, 999 gives 3996 / 1000 = 3,
    // while 1000 would give 4, one past the end.
    if (sample.at < from || sample.at >= to) continue;
    // The column of a time, without the rounding error of a floating-point scale.
    const auto column = static_cast<std::size_t>((sample.at - from).count() * count / span);
    auto& range = out[column];
    if (!range)
      range = ColumnRange{sample.bpm, sample.bpm};
    else
      widen(range->min, range->max, sample.bpm);
  }
  return out;
}

}  // namespace quellmora::insight
