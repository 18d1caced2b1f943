#include "platform/ble/bluez/dbus_error.hpp"

namespace quellmora::ble::bluez {

std::string remote_error_name(const GError* error) {
  if (!error || !g_dbus_error_is_remote_error(error)) return {};
  CharsPtr name(g_dbus_error_get_remote_error(error));
  return name ? name.get() : "";
}

std::string describe_call_error(const std::string& method, const GError* error,
                                std::chrono::milliseconds timeout) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return method + " timed out after " + std::to_string(timeout.count()) + " ms";
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return method + " was cancelled";
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
    return method + " failed: the connection to the system bus was closed";
  }
  auto name = remote_error_name(error);
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    return method + " failed: " + kBluezAbsent;
  }
  if (name == "org.freedesktop.DBus.Error.UnknownObject" ||
      name == "org.freedesktop.DBus.Error.UnknownMethod") {
    return method + " failed: the object is no longer known to BlueZ";
  }
  if (name == "org.freedesktop.DBus.Error.NoReply") {
    return method + " failed: BlueZ did not answer in time";
  }
  if (name.empty()) return method + " failed: " + error_message(error);

  // BlueZ's messages are short ("Page Timeout", "Resource Not Ready"); keep its error name too.
  auto copy = ErrorPtr(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return method + " failed: " + error_message(copy.get()) + " (" + name + ")";
}

}  // namespace quellmora::ble::bluez
