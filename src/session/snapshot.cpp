#include "session/snapshot.hpp"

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

Json age_ms(const std::optional<TimePoint>& since, TimePoint now) {
  if (!since) return nullptr;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - *since).count();
}

}  // namespace

Json to_json(const Snapshot& snapshot, TimePoint now) {
  Json samples = Json::array();
  for (const auto& sample : snapshot.samples) samples.push_back(sample);
  Json last = snapshot.samples.empty() ? Json(nullptr) : snapshot.samples.back();
  return {{"type", "snapshot"},
          {"connection", ble::to_json(snapshot.connection)},
          {"device", or_null(snapshot.device)},
          {"last_sample", std::move(last)},
          {"last_sample_age_ms", age_ms(snapshot.last_sample_at, now)},
          {"stale", snapshot.stale},
          {"samples", std::move(samples)},
          {"devices", snapshot.devices},
          {"start_search", or_null(snapshot.start_search)},
          {"keep_trying", snapshot.keep_trying},
          {"reconnection", to_json(snapshot.reconnection)},
          {"battery", or_null(snapshot.battery)},
          {"device_info", or_null(snapshot.device_info)},
          {"last_error", snapshot.last_error}};
}

Json sample_delta(const Snapshot& snapshot) {
  Json last = snapshot.samples.empty() ? Json(nullptr) : snapshot.samples.back();
  return {{"type", "sample"}, {"sample", std::move(last)}, {"stale", snapshot.stale}};
}

}  // namespace quellmora::session
