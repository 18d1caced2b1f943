#include "ble/records.hpp"

#include <chrono>

namespace quellmora::ble {
namespace {

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json to_json(const BleDevice& device) {
  Json json = Json::object();
  json["id"] = device.id;
  json["name"] = optional_json(device.name);
  json["rssi"] = optional_json(device.rssi);
  json["has_heart_rate_service"] = device.has_heart_rate_service;
  json["is_connected"] = device.is_connected;
  json["last_seen_ms"] = device.last_seen_ms;
  json["in_range"] = device.in_range;
  return json;
}

Json to_json(const HeartRateSample& sample) {
  Json json = Json::object();
  json["bpm"] = sample.bpm;
  json["timestamp_ms"] = sample.timestamp_ms;
  json["device_id"] = sample.device_id;
  return json;
}

Json to_json(const ConnectionStatePayload& payload) {
  Json json = Json::object();
  json["state"] = payload.state;
  json["device_id"] = optional_json(payload.device_id);
  json["message"] = optional_json(payload.message);
  return json;
}

Json to_json(const BatteryLevelPayload& payload) {
  Json json = Json::object();
  json["device_id"] = payload.device_id;
  json["level"] = payload.level;
  return json;
}

Json to_json(const DeviceInfoPayload& payload) {
  Json json = Json::object();
  json["device_id"] = payload.device_id;
  json["manufacturer"] = payload.manufacturer;
  json["model"] = payload.model;
  json["sensor_location"] = payload.sensor_location;
  json["firmware"] = payload.firmware;
  return json;
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point time) {
  auto since_epoch = time.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 +
         static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

std::uint64_t wall_clock_millis() {
  return unix_millis(std::chrono::system_clock::now());
}

}  // namespace quellmora::ble
