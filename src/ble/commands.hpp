#pragma once
// The Bluetooth commands that the front end calls, and the start-up Bluetooth check. Each
// command replies once: a JSON result, or an error text that the front end shows as it is.
#include <string>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"

namespace quellmora::ble {

// Discovery. Results: an array of BleDevice; true.
Task<Result<Json>> start_scan(AppHandlePtr app, BleRuntimePtr runtime);
Task<Result<Json>> stop_scan(BleRuntimePtr runtime);
Task<Result<Json>> get_devices(BleRuntimePtr runtime);

// Connection. Results: ConnectionStatePayload; ConnectionStatePayload; HeartRateSample or null.
Task<Result<Json>> connect_device(AppHandlePtr app, BleRuntimePtr runtime, std::string device_id);
Task<Result<Json>> disconnect_device(AppHandlePtr app, BleRuntimePtr runtime);
Task<Result<Json>> get_latest_heart_rate(BleRuntimePtr runtime);

// Device information of the connected sensor; `device_id` is only echoed in the result.
// Results: BatteryLevelPayload; DeviceInfoPayload.
Task<Result<Json>> read_battery(BleRuntimePtr runtime, std::string device_id);
Task<Result<Json>> read_device_info(BleRuntimePtr runtime, std::string device_id);

// Acquires the adapter once after setup; a failure turns the panel item idle and is sent to
// every window as "ble://error".
Task<void> run_startup_bluetooth_check(AppHandlePtr app, BleRuntimePtr runtime);

}  // namespace quellmora::ble
