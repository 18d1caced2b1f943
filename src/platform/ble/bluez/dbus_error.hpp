#pragma once
#include <chrono>
#include <string>

#include "platform/ble/bluez/glib_ptr.hpp"

namespace quellmora::ble::bluez {

inline constexpr const char* kBluezAbsent = "BlueZ (org.bluez) is not running on the system bus";

// A text for the front end out of a failed D-Bus call: what was asked, and BlueZ's own words.
std::string describe_call_error(const std::string& method, const GError* error,
                                std::chrono::milliseconds timeout);

// The D-Bus error name of a failed call ("org.bluez.Error.InProgress"), empty when not remote.
std::string remote_error_name(const GError* error);

}  // namespace quellmora::ble::bluez

namespace quellmora::ble::bluez {

// Whether a description made by describe_call_error() says the call ran out of time.
inline bool is_time_out(const std::string& description) {
  return description.find(" timed out after ") != std::string::npos;
}

// Whether a description made by describe_call_error() carries the D-Bus error `name`.
inline bool has_error_name(const std::string& description, const std::string& name) {
  return description.find("(" + name + ")") != std::string::npos;
}

}  // namespace quellmora::ble::bluez
