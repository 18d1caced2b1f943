#pragma once
// The background task of one scan: records heart-rate sensors from the adapter's events and
// refreshes the known peripherals every 500 ms, until the event stream ends.
#include "ble/ble_runtime.hpp"

namespace quellmora::ble {

async::TaskHandle start_scan_task(SharedBleRuntimePtr runtime, AdapterPtr adapter,
                                  EventStream events);

// Records `task` as the scan task and cancels the one it replaces, if any. Once either returns,
// the replaced task changes the device table no more.
void replace_scan_task(SharedBleRuntime& runtime, async::TaskHandle task);
void cancel_scan_task(SharedBleRuntime& runtime);

}  // namespace quellmora::ble
