/*
 * Turns peripherals into device records and writes those with the Heart Rate Service to the
 * runtime's table. Each path reads the peripheral first and then stores through store_device,
 * which locks the runtime for that single write, so no lock is held across a co_await. Records are
 * added or replaced here, never removed.
 */
#include "ble/device_table.hpp"

#include "ble/peripherals.hpp"

namespace quellmora::ble {
namespace {

void store_device(SharedBleRuntime& runtime, BleDevice device, const async::StopGatePtr& gate) {
  auto store = [&] {
    // The id is copied out first because the same call moves the device into the table.
    auto id = device.id;
    runtime.lock()->devices.insert_or_assign(std::move(id), std::move(device));
  };
  if (gate) {
    gate->pass(store);
  } else {
    store();
  }
}

}  // namespace

Task<Status> refresh_known_peripherals(SharedBleRuntimePtr runtime, AdapterPtr adapter,
                                       async::StopGatePtr gate) {
  auto listed = co_await adapter->peripherals();
  if (!listed) co_return failure("读取设备列表失败: " + listed.error());
  co_return co_await record_heart_rate_peripherals(std::move(runtime), std::move(*listed),
                                                   std::move(gate));
}

Task<Status> record_heart_rate_peripherals(SharedBleRuntimePtr runtime,
                                           std::vector<PeripheralPtr> peripherals,
                                           async::StopGatePtr gate) {
  for (auto& peripheral : peripherals) {
    auto device = co_await peripheral_to_device(peripheral);
    // The first failed read ends the pass; records stored before it stay in the table.
    if (!device) co_return failure(device.error());
    if (device->has_heart_rate_service) store_device(*runtime, std::move(*device), gate);
  }
  co_return Status{};
}

Task<Status> record_scanned_peripheral(SharedBleRuntimePtr runtime, PeripheralPtr peripheral,
                                       bool advertised_heart_rate, async::StopGatePtr gate) {
  auto device = co_await peripheral_to_device(std::move(peripheral));
  if (!device) co_return failure(device.error());
  // Properties may lack the service that an advertisement just showed.
  if (!device->has_heart_rate_service) {
    if (!advertised_heart_rate) co_return Status{};
    device->has_heart_rate_service = true;
  }
  store_device(*runtime, std::move(*device), gate);
  co_return Status{};
}

}  // namespace quellmora::ble
