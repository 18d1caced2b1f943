#pragma once
// The link to the connected sensor: characteristic look-up, the per-connection task and the end
// of a link.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"

namespace quellmora::ble {

// The first discovered characteristic with this UUID whose properties include every bit of
// `required` (when given).
std::optional<Characteristic> find_characteristic(const Peripheral& peripheral,
                                                  std::string_view uuid,
                                                  std::optional<std::uint8_t> required);

struct ConnectionContext {
  AppHandlePtr app;
  BleRuntimePtr runtime;
  PeripheralPtr peripheral;
  std::string device_id;
  // The subscribed Heart Rate Measurement characteristic.
  Characteristic measurement;
  NotificationStream notifications;
  EventStream adapter_events;
  // Every step others see passes it; set by start_connection_task, closed by cancelling the task.
  async::StopGatePtr gate;
};

// A started connection task, held back until its connection is recorded and reported: a task
// that found the link gone before that would find no record to clear, leaving a record of a
// connection that nobody watches, or would report the loss before the connection itself.
struct PendingConnectionTask {
  async::TaskHandle handle;
  async::QueuePtr<bool> recorded;

  void release() const { recorded->push(true); }
};

// Delivers the connection's measurements and watches its link until the link ends.
PendingConnectionTask start_connection_task(ConnectionContext context);

// Ends a lost link: drops it if the system still holds it, and, while the gate is open and the
// runtime still records this device, clears the record, turns the panel item idle and reports
// "Disconnected".
Task<void> mark_connection_disconnected(AppHandlePtr app, BleRuntimePtr runtime,
                                        PeripheralPtr peripheral, std::string device_id,
                                        std::string reason, async::StopGatePtr gate);

}  // namespace quellmora::ble
