#pragma once
// Failed D-Bus calls as data inside the backend: what was asked, how it failed and D-Bus's name
// for the failure. Text is made only where an error leaves the backend.
#include <chrono>
#include <expected>
#include <string>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::ble::bluez {

inline constexpr const char* kBluezAbsent = "BlueZ (org.bluez) is not running on the system bus";

struct CallError {
  enum class Kind {
    kTimedOut,     // the call's time limit passed
    kCancelled,    // the caller stopped waiting
    kBusClosed,    // the bus connection went away
    kBluezAbsent,  // nobody owns org.bluez
    kObjectGone,   // the object or its method is no longer there
    kNoReply,      // the bus gave up waiting for BlueZ
    kRemote,       // BlueZ refused, under `dbus_name`
    kLocal,        // anything else GLib reports
  };
  std::string operation;  // the method, e.g. "Connect"
  Kind kind = Kind::kLocal;
  std::string dbus_name;  // the D-Bus error name of a remote error, else empty
  std::string message;    // BlueZ's or GLib's own words, without the name
  std::chrono::milliseconds timeout{0};

  bool is(const char* name) const { return dbus_name == name; }
};

template <class T>
using CallResult = std::expected<T, CallError>;

CallError call_error(const std::string& method, const GError* error,
                     std::chrono::milliseconds timeout);
CallError bluez_absent_error(const std::string& method);

// The text for the front end: what was asked, and BlueZ's own words with its error name.
std::string describe(const CallError& error);

// The D-Bus error name of a failed call ("org.bluez.Error.InProgress"), empty when not remote.
std::string remote_error_name(const GError* error);

}  // namespace quellmora::ble::bluez
