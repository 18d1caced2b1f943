#pragma once
// Keeping the device table of BleRuntime up to date with the heart-rate sensors an adapter sees.
#include <vector>

#include "ble/ble_runtime.hpp"
#include "platform/async/stop_gate.hpp"

namespace quellmora::ble {

// Records every peripheral that shows the Heart Rate Service in its properties. A scan task
// passes its gate, so that nothing is recorded once it is cancelled; a command passes none.
Task<Status> refresh_known_peripherals(SharedBleRuntimePtr runtime, AdapterPtr adapter,
                                       async::StopGatePtr gate = nullptr);
// The same for peripherals already listed.
Task<Status> record_heart_rate_peripherals(SharedBleRuntimePtr runtime,
                                           std::vector<PeripheralPtr> peripherals,
                                           async::StopGatePtr gate);
// Records or refreshes the one peripheral an adapter event is about.
Task<Status> record_scanned_peripheral(SharedBleRuntimePtr runtime, PeripheralPtr peripheral,
                                       bool advertised_heart_rate, async::StopGatePtr gate);

}  // namespace quellmora::ble
