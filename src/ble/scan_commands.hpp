#pragma once
// The discovery commands the front end calls. Each replies once: a JSON result, or an error text
// that the front end shows as it is.
#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"

namespace quellmora::ble {

// Results: an array of BleDevice; true; an array of BleDevice.
Task<Result<Json>> start_scan(AppHandlePtr app, SharedBleRuntimePtr runtime);
Task<Result<Json>> stop_scan(SharedBleRuntimePtr runtime);
Task<Result<Json>> get_devices(SharedBleRuntimePtr runtime);

}  // namespace quellmora::ble
