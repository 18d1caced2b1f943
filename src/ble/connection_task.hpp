#pragma once
// The task of one connection: it delivers the sensor's measurements and watches its link, and
// ends a lost link.
#include <string>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"
#include "platform/async/latch.hpp"

namespace quellmora::ble {

struct ConnectionContext {
  AppHandlePtr app;
  SharedBleRuntimePtr runtime;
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
  async::LatchPtr recorded;

  void release() const { recorded->open(); }
};

// Delivers the connection's measurements and watches its link until the link ends.
PendingConnectionTask start_connection_task(ConnectionContext context);

// Ends a lost link: drops it if the system still holds it, and, while the gate is open and the
// runtime still records this device, clears the record, turns the panel item idle and reports
// "Disconnected".
Task<void> mark_connection_disconnected(AppHandlePtr app, SharedBleRuntimePtr runtime,
                                        PeripheralPtr peripheral, std::string device_id,
                                        std::string reason, async::StopGatePtr gate);

}  // namespace quellmora::ble
