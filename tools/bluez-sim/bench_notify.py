#!/usr/bin/python3
"""Measures how fast the simulator delivers notifications.

Run inside with-private-bus with --sim-args "--stamp":
  tools/bluez-sim/with-private-bus --sim-args "--stamp" -- \
      /usr/bin/python3 tools/bluez-sim/bench_notify.py --rate 1000 --seconds 10

Prints the rate sent and received, losses, order errors and the latency
from the sender's stamp to this client's handler."""

import argparse
import os
import struct
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

CHAR = "org.bluez.GattCharacteristic1"
CONTROL = "com.quellmora.Simulator1"


def device_path(address):
    return "/org/bluez/hci0/dev_" + address.replace(":", "_")


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=float, default=1000.0)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--sensors", type=int, default=1, choices=(1, 2))
    return parser.parse_args()


class Receiver:
    def __init__(self):
        self.count = 0
        self.out_of_order = 0
        self.last_stamp = 0
        self.latencies = []

    def on_value(self, interface, changed, invalidated):
        value = changed.get("Value")
        if value is None:
            return
        now = time.monotonic_ns()
        stamp = struct.unpack_from("<Q", bytes(value), len(value) - 8)[0]
        if stamp <= self.last_stamp:
            self.out_of_order += 1
        self.last_stamp = stamp
        self.count += 1
        self.latencies.append(now - stamp)


def discover_and_connect(bus, addresses):
    adapter = dbus.Interface(bus.get_object("org.bluez", "/org/bluez/hci0"), "org.bluez.Adapter1")
    adapter.StartDiscovery()
    wait(bus, 0.5)
    adapter.StopDiscovery()
    for address in addresses:
        bus.get_object("org.bluez", device_path(address)).Connect(dbus_interface="org.bluez.Device1")


def wait(bus, seconds):
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def simulator_pid(bus):
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    return int(daemon.GetConnectionUnixProcessID("org.bluez", dbus_interface="org.freedesktop.DBus"))


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))] if values else 0


def main():
    args = parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    control = dbus.Interface(bus.get_object("org.bluez", "/com/quellmora/Simulator"), CONTROL)
    addresses = ["C0:FF:EE:00:00:01", "C0:FF:EE:00:00:02"][:args.sensors]
    discover_and_connect(bus, addresses)
    receivers = {}
    for address in addresses:
        receiver = Receiver()
        receivers[address] = receiver
        char_path = device_path(address) + "/service000a/char000b"
        bus.add_signal_receiver(receiver.on_value, "PropertiesChanged",
                                "org.freedesktop.DBus.Properties", "org.bluez", char_path)
        control.SetRate(address, args.rate)
        before = int(control.Stats()[address])
        bus.get_object("org.bluez", char_path).StartNotify(dbus_interface=CHAR)
        receiver.sent_before = before
    sim_pid = simulator_pid(bus)
    cpu_before = cpu_seconds(sim_pid)
    started = time.monotonic()
    wait(bus, args.seconds)
    for address in addresses:
        control.SetNotifyPaused(address, True)
    elapsed = time.monotonic() - started
    sim_cpu = cpu_seconds(sim_pid) - cpu_before
    wait(bus, 0.5)  # let the last signals in flight arrive
    stats = control.Stats()
    for address, receiver in receivers.items():
        sent = int(stats[address]) - receiver.sent_before
        print(f"{address}: target {args.rate:.0f} Hz for {elapsed:.2f} s: sent {sent} "
              f"({sent / elapsed:.1f}/s), received {receiver.count} ({receiver.count / elapsed:.1f}/s), "
              f"lost {sent - receiver.count}, out of order {receiver.out_of_order}, "
              f"latency p50 {percentile(receiver.latencies, 0.5) / 1e6:.2f} ms "
              f"p99 {percentile(receiver.latencies, 0.99) / 1e6:.2f} ms")
    print(f"sender max lag behind schedule: {int(stats['MaxLagUs']) / 1000:.2f} ms; "
          f"simulator CPU {100 * sim_cpu / elapsed:.1f}% of one core")


if __name__ == "__main__":
    main()
