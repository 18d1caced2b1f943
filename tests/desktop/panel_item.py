"""Reads a panel item the way a panel does: through the StatusNotifierWatcher, the item's
properties and its dbusmenu, and clicks its menu entries with dbusmenu events."""
import re
import subprocess
import time

import dbus

from desktop_session import wait_until

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"


def registered_items(bus):
    watcher = bus.get_object(WATCHER_NAME, "/StatusNotifierWatcher")
    return [str(item) for item in watcher.Get(WATCHER_NAME, "RegisteredStatusNotifierItems",
                                              dbus_interface=PROPERTIES)]


def wait_for_panel_item(timeout=30):
    """The app's item on the session bus, once it has registered with the watcher."""
    bus = dbus.SessionBus()
    return PanelItem(bus, wait_until(lambda: registered_items(bus), timeout,
                                     "the panel item to register")[0])


class PanelItem:
    def __init__(self, bus, registered):
        self.bus = bus
        slash = registered.index("/")
        self.item = bus.get_object(registered[:slash], registered[slash:])
        self.menu = bus.get_object(registered[:slash], self.property("Menu"))

    def property(self, name):
        return self.item.Get(ITEM_INTERFACE, name, dbus_interface=PROPERTIES)

    def menu_entries(self):
        """(dbusmenu id, label) of the top-level entries, in order."""
        _, (_, _, children) = self.menu.GetLayout(0, -1, [], dbus_interface=MENU_INTERFACE)
        return [(int(child[0]), str(child[1].get("label", ""))) for child in children]

    def click(self, label):
        ids = [entry_id for entry_id, text in self.menu_entries() if text == label]
        if not ids:
            raise KeyError(f"no menu entry {label!r}")
        self.menu.Event(ids[0], "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                        dbus_interface=MENU_INTERFACE)


class ItemSignals:
    """Counts the panel items' signals named `members` on the session bus while in use."""

    def __init__(self, members):
        self.members = members
        self.counts = {}

    def __enter__(self):
        rules = [f"type='signal',interface='{ITEM_INTERFACE}',member='{member}'"
                 for member in self.members]
        self.monitor = subprocess.Popen(["dbus-monitor", "--session", *rules],
                                        stdout=subprocess.PIPE, text=True)
        self.monitor.stdout.readline()  # its first line comes once it listens
        return self

    def __exit__(self, *_):
        time.sleep(0.5)  # signals sent just before the end are on their way
        self.monitor.terminate()
        seen = self.monitor.communicate()[0]
        self.counts = {member: len(re.findall(rf"member={member}$", seen, re.MULTILINE))
                       for member in self.members}
