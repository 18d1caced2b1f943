#pragma once
// What the monitoring session publishes, made by the session's own JSON forms so that the outputs'
// tests read exactly what the app will hand them.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "session/snapshot.hpp"

namespace quellmora::outputs::fixture {

inline const char* const kDevice = "dev-1";

// A sample as the core writes it.
inline session::Json sample(int bpm, const char* contact = "unsupported",
                            std::initializer_list<int> rr_1024 = {}) {
  return {{"bpm", bpm},           {"timestamp_ms", 1700000000000 + bpm},
          {"device_id", kDevice}, {"contact", contact},
          {"energy_kj", nullptr}, {"rr_1024", rr_1024}};
}

// A session in `state` on kDevice ("Polar H10"), with `last` as its newest sample.
inline session::Snapshot on_link(const char* state, std::optional<session::Json> last = {}) {
  session::Snapshot snapshot;
  snapshot.connection = {state, kDevice, std::nullopt};
  snapshot.device = session::Json{{"id", kDevice}, {"name", "Polar H10"}};
  if (last) snapshot.samples.push_back(*last);
  return snapshot;
}

// Variability figures with RMSSD, as the session shows them once 30 clean beats came.
inline insight::HrvFigures available_hrv(double rmssd_ms) {
  insight::HrvFigures figures;
  figures.state = insight::HrvState::kAvailable;
  figures.beats = 30;
  figures.values = insight::HrvValues{rmssd_ms, 20.0, 10.0, 60.0};
  return figures;
}

inline session::Json whole(const session::Snapshot& snapshot) {
  return session::to_json(snapshot, session::TimePoint{});
}

// The delta the session publishes when `snapshot` just took in its newest sample.
inline session::Json delta(const session::Snapshot& snapshot) {
  return session::sample_delta(snapshot);
}

}  // namespace quellmora::outputs::fixture
