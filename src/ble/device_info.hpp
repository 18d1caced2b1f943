#pragma once
// Reads of the connected sensor's battery and device information.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"
#include "platform/ble/central.hpp"

namespace quellmora::ble {

// The text of a Body Sensor Location value; "Unknown / 未知" when empty or out of range.
std::string sensor_location_text(std::span<const std::uint8_t> value);

// A UTF-8 characteristic's value as text, exactly as the sensor sends it; empty when it is not
// valid UTF-8.
std::string characteristic_text(std::span<const std::uint8_t> value);

// A readable UTF-8 characteristic exactly as the sensor sends it; empty when it is missing,
// unreadable or not valid UTF-8.
Task<std::string> read_characteristic_string(PeripheralPtr peripheral, std::string_view uuid);

// The commands: device information of the connected sensor; `device_id` is only echoed in the
// result. Results: BatteryLevelPayload; DeviceInfoPayload.
Task<Result<Json>> read_battery(SharedBleRuntimePtr runtime, std::string device_id);
Task<Result<Json>> read_device_info(SharedBleRuntimePtr runtime, std::string device_id);

}  // namespace quellmora::ble
