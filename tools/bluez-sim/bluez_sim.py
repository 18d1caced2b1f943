#!/usr/bin/python3
"""A simulated BlueZ 5.66 that owns org.bluez on the bus named by
DBUS_SYSTEM_BUS_ADDRESS. See README.md for the control interface."""

import argparse
import os
import signal
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

from bluezsim.control import Control
from bluezsim.scenario import crowd, load_scenario
from bluezsim.sim import Simulator


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Simulated BlueZ for tests and the demo.")
    parser.add_argument("--scenario", help="JSON file with the adapter and sensors")
    parser.add_argument("--rate", type=float, help="notification rate in Hz for every sensor")
    parser.add_argument("--no-adapter", action="store_true", help="start without hci0")
    parser.add_argument("--powered-off", action="store_true", help="start with hci0 powered off")
    parser.add_argument("--advertisers", type=int, default=0,
                        help="add this many advertising heart-rate sensors (a crowded room)")
    parser.add_argument("--stamp", action="store_true",
                        help="append 8 bytes of CLOCK_MONOTONIC ns to every measurement")
    return parser.parse_args(argv)


def connect_bus():
    address = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
    if not address:
        sys.exit("bluez_sim: DBUS_SYSTEM_BUS_ADDRESS is not set; run it through with-private-bus")
    return dbus.bus.BusConnection(address)


def own_name(bus):
    """Taken last, so that whoever waits for the name finds every object."""
    reply = bus.request_name("org.bluez", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit("bluez_sim: org.bluez is already owned on this bus")


def watch_clients(bus, sim):
    def owner_changed(name, old_owner, new_owner):
        if name.startswith(":") and not new_owner:
            sim.client_gone(name)

    bus.add_signal_receiver(owner_changed, signal_name="NameOwnerChanged",
                            dbus_interface="org.freedesktop.DBus",
                            bus_name="org.freedesktop.DBus", path="/org/freedesktop/DBus")


def main(argv):
    args = parse_args(argv)
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    scenario = load_scenario(args.scenario)
    if args.no_adapter:
        scenario.adapter_present = False
    if args.powered_off:
        scenario.powered = False
    scenario.sensors += crowd(args.advertisers)
    loop = GLib.MainLoop()
    bus = connect_bus()
    sim = Simulator(bus, scenario, stamp=args.stamp, rate=args.rate)
    Control(sim, lambda: GLib.idle_add(loop.quit))
    watch_clients(bus, sim)
    own_name(bus)
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, signum, lambda: loop.quit() or False)
    loop.run()
    bus.flush()


if __name__ == "__main__":
    main(sys.argv[1:])
