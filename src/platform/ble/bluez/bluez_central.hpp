#pragma once
// The BlueZ backend of the Bluetooth LE central interface.
#include "platform/async/task.hpp"
#include "platform/ble/central.hpp"

namespace quellmora::ble {

// Talks to BlueZ on the system bus (DBUS_SYSTEM_BUS_ADDRESS, if set, names the bus). Nothing is
// connected until adapters() is first called; event and notification streams run on `executor`.
CentralPtr make_bluez_central(async::Executor executor);

}  // namespace quellmora::ble
