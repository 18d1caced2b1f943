#pragma once
// The Bluetooth SIG services and characteristics the core uses, in their full UUID form.
#include <string_view>

namespace quellmora::ble::gatt {

inline constexpr std::string_view kHeartRateService = "0000180d-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kBodySensorLocation = "00002a38-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kManufacturerName = "00002a29-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kModelNumber = "00002a24-0000-1000-8000-00805f9b34fb";
inline constexpr std::string_view kFirmwareRevision = "00002a26-0000-1000-8000-00805f9b34fb";

}  // namespace quellmora::ble::gatt
