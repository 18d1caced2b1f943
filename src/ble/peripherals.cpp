/*
 * Reads a peripheral's properties and link state and folds them into one BleDevice, and resolves
 * ids to peripherals. If either read fails, the whole conversion fails with an error text. Lookup
 * by id asks the adapter for a fresh listing on each call.
 */
#include "ble/peripherals.hpp"

#include <algorithm>

#include "ble/advertised_heart_rate.hpp"
#include "ble/gatt.hpp"
#include "ble/unicode_text.hpp"

namespace quellmora::ble {
namespace {

// A sensor may show the service in its UUID list or only as a key of its service data, so either
// counts.
bool advertises_heart_rate(const PeripheralProperties& properties) {
  const std::string service(gatt::kHeartRateService);
  return std::ranges::find(properties.services, service) != properties.services.end() ||
         properties.service_data.contains(service);
}

// The primary name wins over the advertised one even when it is blank.
std::optional<std::string> usable_name(const PeripheralProperties& properties) {
  const auto& name = properties.name ? properties.name : properties.local_name;
  if (!name) return std::nullopt;
  auto trimmed = trim_white_space(*name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

Task<Result<BleDevice>> peripheral_to_device(PeripheralPtr peripheral) {
  auto properties = co_await peripheral->properties();
  if (!properties) co_return failure("读取设备属性失败: " + properties.error());
  auto connected = co_await peripheral->is_connected();
  if (!connected) co_return failure("读取连接状态失败: " + connected.error());

  BleDevice device;
  // Without properties the BleDevice defaults stay: no name, no signal and no service, yet
  // in_range is true.
  if (const auto& known = *properties) {
    device.name = usable_name(*known);
    device.has_heart_rate_service = advertises_heart_rate(*known);
    device.rssi = known->rssi;
    device.in_range = known->in_range;
    if (auto broadcast = advertised_heart_rate(known->manufacturer_data)) {
      device.broadcast_heart_rate = true;
      device.broadcast_bpm = broadcast->bpm;
    }
  }
  device.id = peripheral->id();
  device.is_connected = *connected;
  // The time of this read, not of the sensor's last advertisement; dedupe_devices compares these
  // times.
  device.last_seen_ms = wall_clock_millis();
  co_return device;
}

Task<Result<PeripheralPtr>> find_peripheral_by_id(AdapterPtr adapter, std::string device_id) {
  auto listed = co_await adapter->peripherals();
  if (!listed) co_return failure("读取设备列表失败: " + listed.error());
  for (auto& peripheral : *listed) {
    if (peripheral->id() == device_id) co_return std::move(peripheral);
  }
  co_return failure("未找到所选设备，请重新扫描");
}

std::optional<std::string_view> event_peripheral_id(const AdapterEvent& event) {
  if (event.kind == AdapterEvent::Kind::kStateUpdate) return std::nullopt;
  // The result is a view that owns no text, so take_event copies it into a string.
  return event.peripheral_id;
}

}  // namespace quellmora::ble
