#pragma once
// Heart Rate Measurement notifications: decoding the value and delivering each sample.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"
#include "events/event_names.hpp"

namespace quellmora::ble {

// Everything one Heart Rate Measurement value carries.
struct Measurement {
  std::uint16_t bpm = 0;
  SensorContact contact = SensorContact::kUnsupported;
  // The sensor's running total since its own reset, in kJ; 0xFFFF once it has reached that.
  std::optional<std::uint16_t> energy_kj;
  // RR intervals in 1/1024 s, oldest first, as sent: converted only for display.
  std::vector<std::uint16_t> rr_1024;
  bool operator==(const Measurement&) const = default;
};

// Decodes a value into `into`, reusing its RR storage; false, leaving `into` as it was, when the
// value is too short for its rate or its announced energy field. RR values run to the end of the
// value; a trailing odd byte is ignored.
bool decode_heart_rate_measurement(std::span<const std::uint8_t> value, Measurement& into);
std::optional<Measurement> decode_heart_rate_measurement(std::span<const std::uint8_t> value);

// An RR interval in milliseconds for display: rounded to the nearest millisecond, or to three
// decimals (1/1024 s is 0.9765625 ms, so three decimals keep each value apart).
std::uint32_t rr_display_ms(std::uint16_t rr_1024);
double rr_precise_ms(std::uint16_t rr_1024);

// Delivers the measurements of one connection: panel item (waiting while the sensor is off the
// skin), latest sample, "ble://heart-rate".
// Keeps its measurement, sample and event payload between calls, so that a sample costs no
// allocation once the RR storage has grown to the longest value seen.
class MeasurementHandler {
 public:
  MeasurementHandler(AppHandlePtr app, SharedBleRuntimePtr runtime, std::string device_id);

  // Ignores notifications of other characteristics and values that do not decode; whether it
  // delivered a sample.
  bool handle(const Notification& notification);

 private:
  void update_payload();

  AppHandlePtr app_;
  SharedBleRuntimePtr runtime_;
  Measurement measurement_;
  HeartRateSample sample_;
  Json payload_;
};

}  // namespace quellmora::ble
