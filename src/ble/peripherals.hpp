#pragma once
// Peripherals as device records, and finding one by its identifier.
#include <optional>
#include <string>
#include <string_view>

#include "ble/records.hpp"
#include "platform/ble/central.hpp"

namespace quellmora::ble {

Task<Result<BleDevice>> peripheral_to_device(PeripheralPtr peripheral);
Task<Result<PeripheralPtr>> find_peripheral_by_id(AdapterPtr adapter, std::string device_id);
// The peripheral an event is about; none for an adapter state change.
std::optional<std::string_view> event_peripheral_id(const AdapterEvent& event);

}  // namespace quellmora::ble
