#!/usr/bin/env python3
"""A minimal StatusNotifierWatcher for tests: panel items register with it, and a test reads the
registered items back from its RegisteredStatusNotifierItems property.

Run it on the session bus of the test (inside dbus-run-session). It prints "ready" once it owns
org.kde.StatusNotifierWatcher and runs until it is terminated.
"""
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher"
PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties"
DEFAULT_ITEM_PATH = "/StatusNotifierItem"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self._bus = bus
        self._items = []  # "<bus name><object path>", in registration order
        self._hosts = []
        bus.add_signal_receiver(
            self._on_name_owner_changed,
            signal_name="NameOwnerChanged",
            dbus_interface="org.freedesktop.DBus",
        )

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items register either their object path (Ayatana) or a bus name (the usual form).
        if service.startswith("/"):
            item = sender + service
        else:
            item = service + DEFAULT_ITEM_PATH
        if item not in self._items:
            self._items.append(item)
            self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierHost(self, service, sender=None):
        if sender not in self._hosts:
            self._hosts.append(sender)
            self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self._items, signature="s"),
            # The test itself reads the items, so a host is always there.
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        properties = self._properties()
        if interface != WATCHER_INTERFACE or name not in properties:
            raise dbus.exceptions.DBusException(
                f"no property {interface}.{name}",
                name="org.freedesktop.DBus.Error.UnknownProperty",
            )
        return properties[name]

    @dbus.service.method(PROPERTIES_INTERFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties() if interface == WATCHER_INTERFACE else {}

    def _on_name_owner_changed(self, name, old_owner, new_owner):
        if new_owner or not old_owner:
            return
        for item in [i for i in self._items if i.startswith(old_owner + "/") or i.startswith(name + "/")]:
            self._items.remove(item)
            self.StatusNotifierItemUnregistered(item)
        if old_owner in self._hosts:
            self._hosts.remove(old_owner)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    reply = bus.request_name(WATCHER_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print(f"cannot own {WATCHER_NAME}", file=sys.stderr)
        return 1
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    print("ready", flush=True)
    loop.run()
    del watcher
    return 0


if __name__ == "__main__":
    sys.exit(main())
