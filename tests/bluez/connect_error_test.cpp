// Failed connects into what the caller can do about them, without a bus.
#include <gtest/gtest.h>

#include "platform/ble/bluez/connect_error.hpp"

using namespace quellmora::ble;
using namespace quellmora::ble::bluez;
using Kind = ConnectError::Kind;
using CallKind = CallError::Kind;

// Hand-built CallError values go through connect_failure_kind, and the ConnectError kind that
// comes back is compared with a table. Call kind, D-Bus name and message text together decide
// whether a caller sees a transient, authentication, timed-out or permanent failure. A final check
// compares the description made by connect_error with describe of the same error, so sorting an
// error into a kind must leave its text as it was.
TEST(ConnectError, KindFollowsTheErrorNameAndBluezErrorCode) {
  struct Case {
    CallKind call_kind;
    const char* name;
    const char* message;
    Kind kind;
  };
  // Under Failed the whole message has to match: "le-connection-abort-by-local" is transient, but
  // the same words followed by ", again" are permanent, so a prefix or substring search would
  // break that row. A time-out can come from the call kind (kTimedOut, kNoReply) or from the
  // message of a remote error.
  const Case cases[] = {
      {CallKind::kRemote, "org.bluez.Error.Failed", "le-connection-abort-by-local",
       Kind::kTransient},
      {CallKind::kRemote, "org.bluez.Error.Failed", "le-connection-abort-by-remote",
       Kind::kTransient},
      {CallKind::kRemote, "org.bluez.Error.Failed", "Software caused connection abort",
       Kind::kTransient},
      {CallKind::kRemote, "org.bluez.Error.InProgress", "In Progress", Kind::kTransient},
      {CallKind::kRemote, "org.bluez.Error.AuthenticationFailed", "Authentication Failed",
       Kind::kAuthentication},
      {CallKind::kRemote, "org.bluez.Error.LeConnectionKeyMissing", "LE Link Key missing",
       Kind::kAuthentication},
      {CallKind::kRemote, "org.bluez.Error.Failed", "le-connection-key-missing",
       Kind::kAuthentication},
      {CallKind::kRemote, "org.bluez.Error.Failed", "le-connection-timeout", Kind::kTimedOut},
      {CallKind::kRemote, "org.bluez.Error.Failed", "Connection timed out", Kind::kTimedOut},
      {CallKind::kTimedOut, "", "Timeout was reached", Kind::kTimedOut},
      {CallKind::kNoReply, "org.freedesktop.DBus.Error.NoReply", "no reply", Kind::kTimedOut},
      // The same words under another name, or other words under Failed, are no such thing.
      {CallKind::kRemote, "org.bluez.Error.NotReady", "le-connection-abort-by-local",
       Kind::kPermanent},
      {CallKind::kRemote, "org.bluez.Error.Failed", "Simulated Connect failure", Kind::kPermanent},
      {CallKind::kRemote, "org.bluez.Error.Failed", "le-connection-abort-by-local, again",
       Kind::kPermanent},
      {CallKind::kRemote, "org.bluez.Error.NotReady", "Resource Not Ready", Kind::kPermanent},
      {CallKind::kBluezAbsent, "", "gone", Kind::kPermanent},
      {CallKind::kCancelled, "", "cancelled", Kind::kPermanent},
  };
  for (const auto& c : cases) {
    // The limit is the same 10 s in each row, so differing results come from the other fields.
    CallError error{"Connect", c.call_kind, c.name, c.message, std::chrono::milliseconds(10000)};
    EXPECT_EQ(connect_failure_kind(error), c.kind) << c.name << ": " << c.message;
  }
  CallError aborted{
      "Connect", CallKind::kRemote, "org.bluez.Error.Failed", "le-connection-abort-by-local", {}};
  EXPECT_EQ(connect_error(aborted).description, describe(aborted));
}
