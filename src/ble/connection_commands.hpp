#pragma once
// The connection commands the front end calls. Each replies once: a JSON result, or an error text
// that the front end shows as it is.
#include <string>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"

namespace quellmora::ble {

// Results: ConnectionStatePayload for both.
Task<Result<Json>> connect_device(AppHandlePtr app, SharedBleRuntimePtr runtime,
                                  std::string device_id);
Task<Result<Json>> disconnect_device(AppHandlePtr app, SharedBleRuntimePtr runtime);

}  // namespace quellmora::ble
