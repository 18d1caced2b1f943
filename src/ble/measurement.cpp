#include "ble/measurement.hpp"

#include "ble/gatt.hpp"
#include "events/event_names.hpp"

namespace quellmora::ble {
namespace {

constexpr std::uint8_t kSixteenBitValue = 0x01;

}  // namespace

std::optional<std::uint16_t> decode_heart_rate_measurement(std::span<const std::uint8_t> value) {
  if (value.size() < 2) return std::nullopt;
  if ((value[0] & kSixteenBitValue) == 0) return value[1];
  if (value.size() < 3) return std::nullopt;
  return static_cast<std::uint16_t>(value[1] | (value[2] << 8));
}

MeasurementHandler::MeasurementHandler(AppHandlePtr app, SharedBleRuntimePtr runtime,
                                       std::string device_id)
    : app_(std::move(app)), runtime_(std::move(runtime)) {
  sample_.device_id = std::move(device_id);
  payload_ = to_json(sample_);
}

bool MeasurementHandler::handle(const Notification& notification) {
  if (notification.characteristic != gatt::kHeartRateMeasurement) return false;
  auto bpm = decode_heart_rate_measurement(notification.value);
  if (!bpm) return false;

  app_->update_heart_rate_tray_bpm(*bpm);
  sample_.bpm = *bpm;
  sample_.timestamp_ms = wall_clock_millis();
  // Assigning over a stored sample reuses its storage.
  runtime_->lock()->latest_sample = sample_;
  // Only the numbers change; keys and device stay as to_json wrote them.
  payload_["bpm"] = sample_.bpm;
  payload_["timestamp_ms"] = sample_.timestamp_ms;
  app_->emit(events::kHeartRate, payload_);
  return true;
}

}  // namespace quellmora::ble
