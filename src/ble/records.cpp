/*
 * Converts the core's records to ordered JSON and system-clock readings to milliseconds. Absent
 * optionals become null rather than missing keys, so each record type has a fixed set of keys.
 */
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
  return {{"id", device.id},
          {"name", optional_json(device.name)},
          {"rssi", optional_json(device.rssi)},
          {"has_heart_rate_service", device.has_heart_rate_service},
          {"is_connected", device.is_connected},
          {"last_seen_ms", device.last_seen_ms},
          {"in_range", device.in_range},
          {"broadcast_heart_rate", device.broadcast_heart_rate},
          {"broadcast_bpm", optional_json(device.broadcast_bpm)}};
}

std::string_view contact_text(SensorContact contact) {
  switch (contact) {
    case SensorContact::kOn:
      return "on";
    case SensorContact::kOff:
      return "off";
    case SensorContact::kUnsupported:
      break;
  }
  // Placed after the switch so that a value outside the enumerators also yields a text.
  return "unsupported";
}

// The keys pages have always read come first.
Json to_json(const HeartRateSample& sample) {
  // MeasurementHandler::update_payload rewrites these values by key and takes "contact" as a
  // string and "rr_1024" as an array, so a key or kind changed here must change there too.
  return {{"bpm", sample.bpm},
          {"timestamp_ms", sample.timestamp_ms},
          {"device_id", sample.device_id},
          {"contact", contact_text(sample.contact)},
          {"energy_kj", optional_json(sample.energy_kj)},
          {"rr_1024", sample.rr_1024}};
}

Json to_json(const ConnectionStatePayload& payload) {
  return {{"state", payload.state},
          {"device_id", optional_json(payload.device_id)},
          {"message", optional_json(payload.message)}};
}

Json to_json(const BatteryLevelPayload& payload) {
  return {{"device_id", payload.device_id}, {"level", payload.level}};
}

Json to_json(const DeviceInfoPayload& payload) {
  return {{"device_id", payload.device_id},
          {"manufacturer", payload.manufacturer},
          {"model", payload.model},
          {"sensor_location", payload.sensor_location},
          {"firmware", payload.firmware}};
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point time) {
  auto since_epoch = time.time_since_epoch();
  // A negative count cast to unsigned would wrap to a huge number.
  if (since_epoch.count() < 0) return 0;
  // Whole seconds and the rest are scaled apart, and the fraction is cut, not rounded: 1.2349 s
  // gives 1 s and 234900000 ns, so 1000 + 234 = 1234.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 +
         static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

std::uint64_t wall_clock_millis() {
  return unix_millis(std::chrono::system_clock::now());
}

}  // namespace quellmora::ble
