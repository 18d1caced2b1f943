/*
 * Reads the connected sensor's battery level and descriptive values and returns them as JSON. Both
 * commands first copy the peripheral pointer out of the shared state, so the lock is free during
 * the reads. A missing or unreadable battery level fails its command, while a missing descriptive
 * value only becomes an empty text or the unknown location.
 */
#include "ble/device_info.hpp"

#include <array>

#include "ble/characteristics.hpp"
#include "ble/gatt.hpp"
#include "ble/unicode_text.hpp"

namespace quellmora::ble {
namespace {

// Indexed by the value's first byte: 1 gives the chest, while 7 and above have no entry.
constexpr std::array<const char*, 7> kSensorLocations = {
    "Other / 其他", "Chest / 胸部",    "Wrist / 手腕", "Finger / 手指",
    "Hand / 手",    "Ear Lobe / 耳垂", "Foot / 脚",
};
constexpr const char* kUnknownLocation = "Unknown / 未知";

Result<PeripheralPtr> connected_peripheral(SharedBleRuntime& runtime) {
  // A copy, so a disconnect that empties the record during the reads leaves this pointer in place.
  auto peripheral = runtime.lock()->connected_peripheral;
  if (!peripheral) return failure("尚未连接设备");
  return *peripheral;
}

// A missing or unreadable characteristic gives an empty value.
Task<Bytes> read_or_empty(PeripheralPtr peripheral, std::string_view uuid) {
  auto characteristic = find_characteristic(*peripheral, uuid, property::kRead);
  if (!characteristic) co_return Bytes{};
  auto value = co_await peripheral->read(*characteristic);
  co_return value ? std::move(*value) : Bytes{};
}

}  // namespace

std::string sensor_location_text(std::span<const std::uint8_t> value) {
  // Emptiness is tested first, because value[0] on an empty span is undefined.
  if (value.empty() || value[0] >= kSensorLocations.size()) return kUnknownLocation;
  return kSensorLocations[value[0]];
}

std::string characteristic_text(std::span<const std::uint8_t> value) {
  if (!is_valid_utf8(value)) return {};
  return std::string(value.begin(), value.end());
}

Task<std::string> read_characteristic_string(PeripheralPtr peripheral, std::string_view uuid) {
  // The awaited bytes are a temporary that lives until the call returns, so the span over them
  // stays valid.
  co_return characteristic_text(co_await read_or_empty(std::move(peripheral), uuid));
}

Task<Result<Json>> read_battery(SharedBleRuntimePtr runtime, std::string device_id) {
  auto peripheral = connected_peripheral(*runtime);
  if (!peripheral) co_return failure(peripheral.error());
  auto battery = find_characteristic(**peripheral, gatt::kBatteryLevel, property::kRead);
  if (!battery) co_return failure("设备未提供 Battery Level 0x2A19");
  auto value = co_await (*peripheral)->read(*battery);
  if (!value) co_return failure("读取电量失败: " + value.error());
  // Only the first byte counts: 0x55 gives 85, and an empty value gives 0 instead of an error.
  std::uint8_t level = value->empty() ? 0 : value->front();
  co_return to_json(BatteryLevelPayload{std::move(device_id), level});
}

Task<Result<Json>> read_device_info(SharedBleRuntimePtr runtime, std::string device_id) {
  auto peripheral = connected_peripheral(*runtime);
  if (!peripheral) co_return failure(peripheral.error());
  DeviceInfoPayload info;
  info.device_id = std::move(device_id);
  info.manufacturer = co_await read_characteristic_string(*peripheral, gatt::kManufacturerName);
  info.model = co_await read_characteristic_string(*peripheral, gatt::kModelNumber);
  info.firmware = co_await read_characteristic_string(*peripheral, gatt::kFirmwareRevision);
  info.sensor_location =
      sensor_location_text(co_await read_or_empty(*peripheral, gatt::kBodySensorLocation));
  co_return to_json(info);
}

}  // namespace quellmora::ble
