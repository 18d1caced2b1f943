// Failed D-Bus calls into errors as data, and the texts they show, without a bus.
#include <gtest/gtest.h>

#include "platform/ble/bluez/dbus_error.hpp"

using namespace quellmora;
using namespace quellmora::ble::bluez;
using Kind = CallError::Kind;

namespace {

// Builds GLib errors of two origins, remote ones that carry a D-Bus error name and local ones from
// GIO, and passes them through call_error to check the kind, the name kept and the text from
// describe. Each error is owned by a glib::ErrorPtr inside the table, so it outlives the call that
// reads it. A last check covers bluez_absent_error, which needs no GLib error at all.
glib::ErrorPtr remote(const char* name, const char* message) {
  return glib::ErrorPtr(g_dbus_error_new_for_dbus_error(name, message));
}

// The message is taken literally, not as a format string. Such an error has no D-Bus name, hence
// the empty names in the table.
glib::ErrorPtr local(GIOErrorEnum code, const char* message) {
  return glib::ErrorPtr(g_error_new_literal(G_IO_ERROR, code, message));
}

}  // namespace

TEST(CallError, KeepsKindAndNameAndDescribesThemAsBefore) {
  struct Case {
    glib::ErrorPtr error;
    Kind kind;
    std::string name;
    std::string text;
  };
  // GLib puts "GDBus.Error:" and the error name in front of a remote message. The InProgress row
  // expects "In Progress (org.bluez.Error.InProgress)", so that prefix has to be gone from the
  // text.
  Case cases[] = {
      {local(G_IO_ERROR_TIMED_OUT, "Timeout was reached"), Kind::kTimedOut, "",
       "Connect timed out after 400 ms"},
      {local(G_IO_ERROR_CANCELLED, "Operation was cancelled"), Kind::kCancelled, "",
       "Connect was cancelled"},
      {local(G_IO_ERROR_CLOSED, "closed"), Kind::kBusClosed, "",
       "Connect failed: the connection to the system bus was closed"},
      {remote("org.freedesktop.DBus.Error.ServiceUnknown", "no org.bluez"), Kind::kBluezAbsent,
       "org.freedesktop.DBus.Error.ServiceUnknown",
       "Connect failed: BlueZ (org.bluez) is not running on the system bus"},
      {remote("org.freedesktop.DBus.Error.UnknownObject", "gone"), Kind::kObjectGone,
       "org.freedesktop.DBus.Error.UnknownObject",
       "Connect failed: the object is no longer known to BlueZ"},
      {remote("org.freedesktop.DBus.Error.NoReply", "no reply"), Kind::kNoReply,
       "org.freedesktop.DBus.Error.NoReply", "Connect failed: BlueZ did not answer in time"},
      {remote("org.bluez.Error.InProgress", "In Progress"), Kind::kRemote,
       "org.bluez.Error.InProgress", "Connect failed: In Progress (org.bluez.Error.InProgress)"},
      {local(G_IO_ERROR_FAILED, "broken pipe"), Kind::kLocal, "", "Connect failed: broken pipe"},
  };
  for (const auto& c : cases) {
    // The 400 ms appear in the text of the kTimedOut row only; the kNoReply text gives no number.
    auto error = call_error("Connect", c.error.get(), std::chrono::milliseconds(400));
    EXPECT_EQ(error.kind, c.kind) << c.text;
    EXPECT_EQ(error.dbus_name, c.name) << c.text;
    EXPECT_EQ(error.operation, "Connect");
    EXPECT_EQ(describe(error), c.text);
  }
  EXPECT_EQ(describe(bluez_absent_error("ReadValue")),
            "ReadValue failed: BlueZ (org.bluez) is not running on the system bus");
}
