#pragma once
// The core on the in-memory backend: a run time, one scripted adapter, the shared state and a
// recording application handle, with helpers to script sensors and run commands.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>

#include "ble/ble_runtime.hpp"
#include "ble/connection_commands.hpp"
#include "ble/gatt.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/memory/memory_adapter.hpp"
#include "platform/ble/memory/memory_central.hpp"
#include "platform/ble/memory/memory_peripheral.hpp"
#include "recording_app.hpp"

namespace quellmora::ble::testing {

using memory::AdapterOp;
using memory::CentralOp;
using memory::MemoryAdapter;
using memory::MemoryCentral;
using memory::MemoryPeripheral;
using memory::MemoryPeripheralPtr;
using memory::PeripheralOp;

// A device identifier in the library's form, distinct per number.
inline std::string sensor_id(int number) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", number);
  return text;
}

inline PeripheralProperties heart_rate_properties(std::optional<std::string> name,
                                                  std::optional<std::int16_t> rssi) {
  PeripheralProperties properties;
  properties.name = std::move(name);
  properties.rssi = rssi;
  properties.services = {std::string(gatt::kHeartRateService)};
  return properties;
}

inline Json connection_state(std::string state, std::optional<std::string> device_id,
                             std::optional<std::string> message) {
  return to_json(
      ConnectionStatePayload{std::move(state), std::move(device_id), std::move(message)});
}

class BleRig {
 public:
  explicit BleRig(bool with_adapter = true) {
    if (with_adapter) central->add_adapter(adapter);
  }

  // Stops the tasks the commands left running, so that the run time can wind down.
  ~BleRig() {
    std::optional<async::TaskHandle> scan, connection;
    {
      auto state = ble->lock();
      scan = state->scan_task;
      connection = state->connection_task;
    }
    // Outside the lock, which the tasks' gated steps take.
    if (scan) scan->cancel();
    if (connection) connection->cancel();
  }

  template <class T>
  T run(Task<T> task) {
    return asio::co_spawn(pool.executor(), std::move(task), asio::use_future).get();
  }

  // A peripheral the adapter lists, with the given properties; not connected.
  MemoryPeripheralPtr add_peripheral(const std::string& id,
                                     std::optional<PeripheralProperties> properties) {
    auto peripheral = std::make_shared<MemoryPeripheral>(pool.executor(), id);
    peripheral->set_properties(std::move(properties));
    adapter->add_peripheral(peripheral);
    return peripheral;
  }

  // A heart-rate sensor with a notifiable Heart Rate Measurement characteristic.
  MemoryPeripheralPtr add_sensor(const std::string& id, std::optional<std::string> name = "Pulse",
                                 std::optional<std::int16_t> rssi = -60) {
    auto sensor = add_peripheral(id, heart_rate_properties(std::move(name), rssi));
    sensor->add_characteristic({std::string(gatt::kHeartRateMeasurement),
                                std::string(gatt::kHeartRateService), property::kNotify});
    return sensor;
  }

  Result<Json> connect(const std::string& id) { return run(connect_device(app, ble, id)); }

  // Connects and fails the test unless the connection completes.
  void connect_or_fail(const std::string& id) {
    auto result = connect(id);
    ASSERT_TRUE(result.has_value()) << result.error();
  }

  static Notification measurement(std::vector<std::uint8_t> value) {
    return {std::string(gatt::kHeartRateMeasurement), std::move(value)};
  }

  std::optional<std::string> connected_device_id() { return ble->lock()->connected_device_id; }
  // The sample the core keeps as the latest, or null.
  Json latest_sample() {
    auto latest = ble->lock()->latest_sample;
    return latest ? to_json(*latest) : Json(nullptr);
  }

  async::ThreadPool pool{2};
  std::shared_ptr<MemoryCentral> central = std::make_shared<MemoryCentral>();
  std::shared_ptr<MemoryAdapter> adapter = std::make_shared<MemoryAdapter>(pool.executor());
  SharedBleRuntimePtr ble = std::make_shared<SharedBleRuntime>(central, pool.executor());
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
};

}  // namespace quellmora::ble::testing
