#pragma once
// The records the core sends to the front end, with their JSON forms.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmora::ble {

// nlohmann::ordered_json keeps keys in insertion order, which is the order the front end reads.
using Json = nlohmann::ordered_json;

struct BleDevice {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::int16_t> rssi;
  bool has_heart_rate_service = false;
  bool is_connected = false;
  std::uint64_t last_seen_ms = 0;
  // Heard during the current scan (or linked); the system also lists sensors it only remembers.
  bool in_range = true;
  // Its latest advertisement carries a heart rate in a known maker's format, and that rate.
  bool broadcast_heart_rate = false;
  std::optional<std::uint8_t> broadcast_bpm = std::nullopt;
  bool operator==(const BleDevice&) const = default;
};

// Whether the sensor touches the skin, as far as it can tell.
enum class SensorContact : std::uint8_t { kUnsupported, kOff, kOn };

// "on", "off" or "unsupported".
std::string_view contact_text(SensorContact contact);

struct HeartRateSample {
  std::uint16_t bpm = 0;
  std::uint64_t timestamp_ms = 0;
  std::string device_id;
  SensorContact contact = SensorContact::kUnsupported;
  std::optional<std::uint16_t> energy_kj;
  // The RR intervals of this notification in 1/1024 s, oldest first.
  std::vector<std::uint16_t> rr_1024;
  bool operator==(const HeartRateSample&) const = default;
};

struct ConnectionStatePayload {
  std::string state;
  std::optional<std::string> device_id;
  std::optional<std::string> message;
  bool operator==(const ConnectionStatePayload&) const = default;
};

struct BatteryLevelPayload {
  std::string device_id;
  std::uint8_t level = 0;
  bool operator==(const BatteryLevelPayload&) const = default;
};

struct DeviceInfoPayload {
  std::string device_id;
  std::string manufacturer;
  std::string model;
  std::string sensor_location;
  std::string firmware;
  bool operator==(const DeviceInfoPayload&) const = default;
};

Json to_json(const BleDevice& device);
Json to_json(const HeartRateSample& sample);
Json to_json(const ConnectionStatePayload& payload);
Json to_json(const BatteryLevelPayload& payload);
Json to_json(const DeviceInfoPayload& payload);

// Milliseconds since the Unix epoch of a system-clock reading; 0 before the epoch.
std::uint64_t unix_millis(std::chrono::system_clock::time_point time);
std::uint64_t wall_clock_millis();

}  // namespace quellmora::ble
