#pragma once
// Heart Rate Measurement notifications: decoding the value and delivering each sample.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"
#include "events/event_names.hpp"

namespace quellmora::ble {

// The beats per minute of a Heart Rate Measurement value, or none when the value is too short
// for its format. Only the flags byte and the value field are read.
std::optional<std::uint16_t> decode_heart_rate_measurement(std::span<const std::uint8_t> value);

// Delivers the measurements of one connection: panel item, latest sample, "ble://heart-rate".
// Keeps its sample and event payload between calls, so that a sample costs no allocation.
class MeasurementHandler {
 public:
  MeasurementHandler(AppHandlePtr app, SharedBleRuntimePtr runtime, std::string device_id);

  // Ignores notifications of other characteristics and values that do not decode; whether it
  // delivered a sample.
  bool handle(const Notification& notification);

 private:
  AppHandlePtr app_;
  SharedBleRuntimePtr runtime_;
  HeartRateSample sample_;
  Json payload_;
};

}  // namespace quellmora::ble
