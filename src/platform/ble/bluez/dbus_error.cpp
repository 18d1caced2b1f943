/*
 * Translates GLib's errors into CallError records and those records into text. call_error finds
 * the remote name first, because both the kind and the clean-up of the message depend on it.
 * describe then works from the record alone, so the GError can be freed in between.
 */
#include "platform/ble/bluez/dbus_error.hpp"

#include "platform/async/timing.hpp"

namespace quellmora::ble::bluez {
namespace {

using Kind = CallError::Kind;

Kind kind_of_remote(const std::string& name) {
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    return Kind::kBluezAbsent;
  }
  if (name == "org.freedesktop.DBus.Error.UnknownObject" ||
      name == "org.freedesktop.DBus.Error.UnknownMethod") {
    return Kind::kObjectGone;
  }
  if (name == "org.freedesktop.DBus.Error.NoReply") return Kind::kNoReply;
  return Kind::kRemote;
}

// GLib's own I/O codes are tested before the name. An error that matches none of them and has no
// remote name did not come as a D-Bus error reply, so it is kLocal.
Kind kind_of(const GError* error, const std::string& name) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return Kind::kTimedOut;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return Kind::kCancelled;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return Kind::kBusClosed;
  return name.empty() ? Kind::kLocal : kind_of_remote(name);
}

}  // namespace

std::string remote_error_name(const GError* error) {
  if (!error || !g_dbus_error_is_remote_error(error)) return {};
  // GLib returns an allocated copy of the name, which CharsPtr releases.
  glib::CharsPtr name(g_dbus_error_get_remote_error(error));
  return name ? name.get() : "";
}

CallError call_error(const std::string& method, const GError* error,
                     std::chrono::milliseconds timeout) {
  CallError described{method, Kind::kLocal, remote_error_name(error), glib::error_message(error),
                      timeout};
  described.kind = kind_of(error, described.dbus_name);
  if (!described.dbus_name.empty()) {
    // GLib puts the remote name in front of the message, and describe would then print it twice.
    // Stripping edits the error in place, so it is done on a copy; the caller's error is const.
    auto copy = glib::ErrorPtr(g_error_copy(error));
    g_dbus_error_strip_remote_error(copy.get());
    described.message = glib::error_message(copy.get());
  }
  return described;
}

// For use when there is no GError to translate. describe gives the same text for this as for a
// call that failed with ServiceUnknown.
CallError bluez_absent_error(const std::string& method) {
  return {method, Kind::kBluezAbsent, {}, kBluezAbsent, {}};
}

std::string describe(const CallError& error) {
  const auto& method = error.operation;
  switch (error.kind) {
    case Kind::kTimedOut:
      return async::time_limit_text(error.timeout, method);
    case Kind::kCancelled:
      return method + " was cancelled";
    case Kind::kBusClosed:
      return method + " failed: the connection to the system bus was closed";
    case Kind::kBluezAbsent:
      return method + " failed: " + kBluezAbsent;
    case Kind::kObjectGone:
      return method + " failed: the object is no longer known to BlueZ";
    case Kind::kNoReply:
      return method + " failed: BlueZ did not answer in time";
    case Kind::kRemote:
      // BlueZ's messages are short ("Page Timeout", "Resource Not Ready"); keep its name too.
      return method + " failed: " + error.message + " (" + error.dbus_name + ")";
    case Kind::kLocal:
      break;
  }
  return method + " failed: " + error.message;
}

}  // namespace quellmora::ble::bluez
