/*
 * Builds the JSON the pages receive from the session's plain records. The full form carries the
 * whole state and the delta only what a sample can alter; both take the variability figures
 * through the same helpers, so the two agree on rounding and nulls. Nothing here keeps state: the
 * caller passes the snapshot and, for the age, the time.
 */
#include "session/snapshot.hpp"

#include <cmath>

namespace quellmora::session {
namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json to_json(const std::optional<ReconnectProgress>& progress) {
  if (!progress) return nullptr;
  return {{"attempt", progress->attempt}, {"attempts", progress->attempts}};
}

// There is no default case, so a compiler can warn when a new state is not handled; kNoRr leaves
// the switch for the shared last return.
const char* state_text(insight::HrvState state) {
  using insight::HrvState;
  switch (state) {
    case HrvState::kAvailable:
      return "available";
    case HrvState::kFilling:
      return "filling";
    case HrvState::kTooManyArtifacts:
      return "too_many_artifacts";
    case HrvState::kRrDoNotAddUp:
      return "rr_do_not_add_up";
    case HrvState::kNoRr:
      break;
  }
  return "no_rr";
}

// Tenths are all a reader can use, and they keep float noise out of the JSON.
double tenths(double value) {
  // 42.37 becomes 423.7, rounds to 424 and gives 42.4; halves round away from zero.
  return std::round(value * 10.0) / 10.0;
}

// The member pointer picks the figure, so all of them share one rule: without values each is null,
// not zero.
Json figure(const std::optional<insight::HrvValues>& values, double insight::HrvValues::*field) {
  return values ? Json(tenths((*values).*field)) : Json(nullptr);
}

// The session:: is needed: the to_json above, in this unnamed namespace, hides the outer overloads
// from a plain call.
Json hrv_or_null(const std::optional<insight::HrvFigures>& figures) {
  return figures ? session::to_json(*figures) : Json(nullptr);
}

// The cast drops the fraction, so 1500.9 ms gives 1500.
Json age_ms(const std::optional<TimePoint>& since, TimePoint now) {
  if (!since) return nullptr;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - *since).count();
}

}  // namespace

Json to_json(const Snapshot& snapshot, TimePoint now) {
  // Starts as an array so that a session without samples sends [] and not null.
  Json samples = Json::array();
  for (const auto& sample : snapshot.samples) samples.push_back(sample);
  Json last = snapshot.samples.empty() ? Json(nullptr) : snapshot.samples.back();
  return {{"type", "snapshot"},
          {"connection", ble::to_json(snapshot.connection)},
          {"device", or_null(snapshot.device)},
          {"last_sample", std::move(last)},
          {"last_sample_age_ms", age_ms(snapshot.last_sample_at, now)},
          {"stale", snapshot.stale},
          {"worn", snapshot.worn},
          {"samples", std::move(samples)},
          {"devices", snapshot.devices},
          {"start_search", or_null(snapshot.start_search)},
          {"keep_trying", snapshot.keep_trying},
          {"reconnection", to_json(snapshot.reconnection)},
          {"battery", or_null(snapshot.battery)},
          {"device_info", or_null(snapshot.device_info)},
          {"last_error", snapshot.last_error},
          {"hrv", hrv_or_null(snapshot.hrv)},
          {"energy_kj_session", or_null(snapshot.energy_kj_session)}};
}

// Reads the newest sample from the deque, so the sample must be stored and its figures taken
// before this is called, as on_sample() does.
Json sample_delta(const Snapshot& snapshot) {
  Json last = snapshot.samples.empty() ? Json(nullptr) : snapshot.samples.back();
  return {{"type", "sample"},
          {"sample", std::move(last)},
          {"stale", snapshot.stale},
          {"worn", snapshot.worn},
          {"hrv", hrv_or_null(snapshot.hrv)},
          {"energy_kj_session", or_null(snapshot.energy_kj_session)}};
}

Json to_json(const insight::HrvFigures& figures) {
  const auto& values = figures.values;
  using Values = insight::HrvValues;
  // The state, beats and excluded share are sent even without values, so a page can tell why the
  // figures are null.
  return {{"state", state_text(figures.state)},
          {"beats", figures.beats},
          {"excluded_percent", tenths(figures.excluded_percent)},
          {"rmssd_ms", figure(values, &Values::rmssd_ms)},
          {"sdnn_ms", figure(values, &Values::sdnn_ms)},
          {"pnn50_percent", figure(values, &Values::pnn50_percent)},
          {"mean_bpm", figure(values, &Values::mean_bpm)}};
}

}  // namespace quellmora::session
