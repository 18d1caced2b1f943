#pragma once
// What the session works out of one stream's samples: the variability of the last minute, the
// energy spent since the stream began, and whether the sensor is worn.
#include <vector>

#include "insight/energy.hpp"
#include "insight/hrv.hpp"
#include "session/snapshot.hpp"

namespace quellmora::session {

class StreamFigures {
 public:
  // A sample of the core (its "rr_1024", "energy_kj" and "contact") that arrived at `at`, on
  // the session's clock; the figures it changes land in `shown`.
  void take(const Json& sample, insight::Millis at, Snapshot& shown);
  // A new stream, or none: nothing of the last one is counted or shown.
  void reset(Snapshot& shown);

 private:
  insight::HrvTracker hrv_;
  insight::SensorEnergy energy_;
  // Kept between samples so that reading one costs no allocation.
  std::vector<insight::Rr1024> rr_;
};

// A time point of the session's clock on the insight computations' time line.
insight::Millis millis_of(TimePoint at);

}  // namespace quellmora::session
