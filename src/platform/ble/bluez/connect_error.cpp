/*
 * Sorts a failed connection attempt into the kinds a caller can act on. Time-outs are decided from
 * the CallError kind alone; for errors BlueZ sent, one of two tables is searched, by error name or
 * by message. Whatever matches nothing is permanent, so a failure has to be listed here to count
 * as transient.
 */
#include "platform/ble/bluez/connect_error.hpp"

#include <utility>

namespace quellmora::ble::bluez {
namespace {

using Kind = ConnectError::Kind;

constexpr std::pair<const char*, Kind> kByErrorName[] = {
    {"org.bluez.Error.AuthenticationFailed", Kind::kAuthentication},
    {"org.bluez.Error.AuthenticationRejected", Kind::kAuthentication},
    {"org.bluez.Error.AuthenticationCanceled", Kind::kAuthentication},
    {"org.bluez.Error.AuthenticationTimeout", Kind::kAuthentication},
    {"org.bluez.Error.LeConnectionKeyMissing", Kind::kAuthentication},
    {"org.bluez.Error.BrConnectionKeyMissing", Kind::kAuthentication},
    // Somebody else's attempt (BlueZ's own reconnection, another app) is running: it ends soon.
    {"org.bluez.Error.InProgress", Kind::kTransient},
};

// The message of org.bluez.Error.Failed: BlueZ's connection error codes (5.6x), and the errno
// texts that older versions send instead.
constexpr std::pair<const char*, Kind> kByFailedMessage[] = {
    {"le-connection-abort-by-local", Kind::kTransient},
    {"le-connection-abort-by-remote", Kind::kTransient},
    {"le-connection-link-layer-protocol-error", Kind::kTransient},
    {"Software caused connection abort", Kind::kTransient},
    {"Connection reset by peer", Kind::kTransient},
    {"le-connection-timeout", Kind::kTimedOut},
    {"Connection timed out", Kind::kTimedOut},
    {"le-connection-key-missing", Kind::kAuthentication},
    {"br-connection-key-missing", Kind::kAuthentication},
};

// Compares whole strings, case included, so a message with extra text around a listed one does not
// match.
template <std::size_t N>
Kind look_up(const std::pair<const char*, Kind> (&table)[N], const std::string& key) {
  for (const auto& [name, kind] : table) {
    if (key == name) return kind;
  }
  return Kind::kPermanent;
}

}  // namespace

ConnectError::Kind connect_failure_kind(const CallError& error) {
  switch (error.kind) {
    case CallError::Kind::kTimedOut:
    case CallError::Kind::kNoReply:
      return Kind::kTimedOut;
    case CallError::Kind::kRemote:
      // The generic name says nothing about the cause, so it must be caught before the name table,
      // which would make it permanent. With the message "le-connection-timeout" it becomes
      // kTimedOut.
      if (error.is("org.bluez.Error.Failed")) return look_up(kByFailedMessage, error.message);
      return look_up(kByErrorName, error.dbus_name);
    // A cancelled call, a closed bus, a missing BlueZ, a vanished object and local GLib errors all
    // end here.
    default:
      return Kind::kPermanent;
  }
}

ConnectError connect_error(const CallError& error) {
  return {connect_failure_kind(error), describe(error)};
}

}  // namespace quellmora::ble::bluez
