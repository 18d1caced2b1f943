/*
 * Computes the per-minute estimate from a linear formula, and accumulates the sensor's total from
 * the differences between successive readings.
 */
#include "insight/energy.hpp"

#include <algorithm>

namespace quellmora::insight {

double keytel_kcal_per_minute(const Body& body, Bpm bpm) {
  const double hr = bpm, w = body.weight_kg, a = body.age_years;
  const double kj_per_minute = body.sex == Sex::kMale
                                   ? -55.0969 + 0.6309 * hr + 0.1988 * w + 0.2017 * a
                                   : -20.4022 + 0.4472 * hr - 0.1263 * w + 0.074 * a;
  return std::max(0.0, kj_per_minute / kKilojoulesPerKilocalorie);
}

void SensorEnergy::take(std::uint16_t kj, bool counts) {
  // Readings 100, 130, 5, 12 that all count add 30, 0 and 7.
  if (last_ && kj >= *last_ && counts) kj_ += kj - *last_;
  last_ = kj;
}

}  // namespace quellmora::insight
