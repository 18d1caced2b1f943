#pragma once
// The device list the front end sees: de-duplicated by name and sorted by signal.
#include <vector>

#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"

namespace quellmora::ble {

// One record per sensor name (case and surrounding white space aside); all unnamed records
// count as one sensor. A sensor in range wins over one that is not.
std::vector<BleDevice> dedupe_devices(const std::vector<BleDevice>& devices);
// Sensors in range first, then strongest signal first; an absent signal counts as the weakest
// possible.
void sort_by_signal_strength(std::vector<BleDevice>& devices);
// The device list of get_devices: refreshed, de-duplicated and sorted. Never fails.
Task<std::vector<BleDevice>> list_devices(SharedBleRuntimePtr runtime);

}  // namespace quellmora::ble
