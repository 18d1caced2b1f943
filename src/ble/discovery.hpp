#pragma once
// Finding heart-rate sensors: turning peripherals into device records and keeping the device
// table of BleRuntime up to date.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"
#include "events/event_names.hpp"

namespace quellmora::ble {

// Turns the panel item idle, then sends the text to every window as "ble://error".
void emit_error(AppHandle& app, const std::string& text);

Task<Result<BleDevice>> peripheral_to_device(PeripheralPtr peripheral);
Task<Result<PeripheralPtr>> find_peripheral_by_id(AdapterPtr adapter, std::string device_id);
// The peripheral an event is about; none for an adapter state change.
std::optional<std::string_view> event_peripheral_id(const AdapterEvent& event);

// Records every peripheral that shows the Heart Rate Service in its properties. A scan task
// passes its gate, so that nothing is recorded once it is cancelled; a command passes none.
Task<Status> refresh_known_peripherals(BleRuntimePtr runtime, AdapterPtr adapter,
                                       async::StopGatePtr gate = nullptr);
// The same for peripherals already listed.
Task<Status> record_heart_rate_peripherals(BleRuntimePtr runtime,
                                           std::vector<PeripheralPtr> peripherals,
                                           async::StopGatePtr gate);
// Records or refreshes the one peripheral an adapter event is about.
Task<Status> record_scanned_peripheral(BleRuntimePtr runtime, PeripheralPtr peripheral,
                                       bool advertised_heart_rate, async::StopGatePtr gate);

// One record per sensor name (case and surrounding white space aside); all unnamed records
// count as one sensor. A sensor in range wins over one that is not.
std::vector<BleDevice> dedupe_devices(const std::vector<BleDevice>& devices);
// Sensors in range first, then strongest signal first; an absent signal counts as the weakest
// possible.
void sort_by_signal_strength(std::vector<BleDevice>& devices);
// The device list of get_devices: refreshed, de-duplicated and sorted. Never fails.
Task<std::vector<BleDevice>> list_devices(BleRuntimePtr runtime);

}  // namespace quellmora::ble
