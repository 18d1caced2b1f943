#pragma once
// The start-up Bluetooth check and the core's error reporter.
#include <string>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"

namespace quellmora::ble {

// Acquires the adapter once after setup; a failure is reported by emit_error.
Task<void> run_startup_bluetooth_check(AppHandlePtr app, SharedBleRuntimePtr runtime);

// Turns the panel item idle, then sends the text to every window as "ble://error".
void emit_error(AppHandle& app, const std::string& text);

}  // namespace quellmora::ble
