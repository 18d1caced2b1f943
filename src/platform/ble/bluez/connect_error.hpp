#pragma once
// What a failed Device1.Connect means for the caller: worth another attempt, a bond the sensor no
// longer accepts, no answer, or none of these. Read from the D-Bus error name and, for BlueZ's
// generic org.bluez.Error.Failed, from the error code BlueZ puts in the message.
#include "platform/ble/bluez/dbus_error.hpp"
#include "platform/ble/central.hpp"

namespace quellmora::ble::bluez {

ConnectError::Kind connect_failure_kind(const CallError& error);

// The kind, and the text that describe() gives.
ConnectError connect_error(const CallError& error);

}  // namespace quellmora::ble::bluez
