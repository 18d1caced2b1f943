#include "ble/measurement.hpp"

#include <cmath>

#include "ble/gatt.hpp"
#include "events/event_names.hpp"

namespace quellmora::ble {
namespace {

constexpr std::uint8_t kSixteenBitValue = 0x01;
constexpr std::uint8_t kEnergyExpended = 0x08;
constexpr std::uint8_t kRrIntervals = 0x10;

std::uint16_t little_endian_16(std::span<const std::uint8_t> value, std::size_t at) {
  return static_cast<std::uint16_t>(value[at] | (value[at + 1] << 8));
}

// Bits 1-2 of the flags: 0 and 1 say the sensor cannot tell.
SensorContact contact_from_flags(std::uint8_t flags) {
  switch ((flags >> 1) & 0x03) {
    case 2:
      return SensorContact::kOff;
    case 3:
      return SensorContact::kOn;
    default:
      return SensorContact::kUnsupported;
  }
}

}  // namespace

bool decode_heart_rate_measurement(std::span<const std::uint8_t> value, Measurement& into) {
  if (value.empty()) return false;
  const std::uint8_t flags = value[0];
  const bool sixteen_bits = (flags & kSixteenBitValue) != 0;
  const bool has_energy = (flags & kEnergyExpended) != 0;
  const std::size_t rr_at = 1 + (sixteen_bits ? 2 : 1) + (has_energy ? 2 : 0);
  if (value.size() < rr_at) return false;

  into.bpm = sixteen_bits ? little_endian_16(value, 1) : value[1];
  into.contact = contact_from_flags(flags);
  into.energy_kj.reset();
  if (has_energy) into.energy_kj = little_endian_16(value, rr_at - 2);
  into.rr_1024.clear();
  if ((flags & kRrIntervals) != 0) {
    for (std::size_t at = rr_at; at + 1 < value.size(); at += 2) {
      into.rr_1024.push_back(little_endian_16(value, at));
    }
  }
  return true;
}

std::optional<Measurement> decode_heart_rate_measurement(std::span<const std::uint8_t> value) {
  Measurement measurement;
  if (!decode_heart_rate_measurement(value, measurement)) return std::nullopt;
  return measurement;
}

std::uint32_t rr_display_ms(std::uint16_t rr_1024) {
  return (static_cast<std::uint32_t>(rr_1024) * 1000 + 512) / 1024;
}

double rr_precise_ms(std::uint16_t rr_1024) {
  return std::round(static_cast<double>(rr_1024) * 1'000'000.0 / 1024.0) / 1000.0;
}

MeasurementHandler::MeasurementHandler(AppHandlePtr app, SharedBleRuntimePtr runtime,
                                       std::string device_id)
    : app_(std::move(app)), runtime_(std::move(runtime)) {
  sample_.device_id = std::move(device_id);
  payload_ = to_json(sample_);
}

bool MeasurementHandler::handle(const Notification& notification) {
  if (notification.characteristic != gatt::kHeartRateMeasurement) return false;
  if (!decode_heart_rate_measurement(notification.value, measurement_)) return false;

  // Off the skin the rate is not the wearer's: the panel waits, as for a silent stream.
  if (measurement_.contact == SensorContact::kOff)
    app_->update_heart_rate_tray_waiting();
  else
    app_->update_heart_rate_tray_bpm(measurement_.bpm);
  sample_.bpm = measurement_.bpm;
  sample_.timestamp_ms = wall_clock_millis();
  sample_.contact = measurement_.contact;
  sample_.energy_kj = measurement_.energy_kj;
  // Assigning over stored vectors and samples reuses their storage.
  sample_.rr_1024 = measurement_.rr_1024;
  runtime_->lock()->latest_sample = sample_;
  update_payload();
  app_->emit(events::kHeartRate, payload_);
  return true;
}

// Only the values change; keys and device stay as to_json wrote them, and every value is
// written into the storage it already has.
void MeasurementHandler::update_payload() {
  payload_["bpm"] = sample_.bpm;
  payload_["timestamp_ms"] = sample_.timestamp_ms;
  // Short texts: assigned in place, they fit the string's own buffer.
  payload_["contact"].get_ref<Json::string_t&>().assign(contact_text(sample_.contact));
  payload_["energy_kj"] = sample_.energy_kj ? Json(*sample_.energy_kj) : Json(nullptr);
  auto& rr = payload_["rr_1024"].get_ref<Json::array_t&>();
  rr.resize(sample_.rr_1024.size());
  for (std::size_t i = 0; i < rr.size(); ++i) rr[i] = sample_.rr_1024[i];
}

}  // namespace quellmora::ble
