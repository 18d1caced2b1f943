#!/usr/bin/python3
"""Latency from the simulated sensor's send to the overlay's number changing in its page.

The simulator (run with --stamp) puts CLOCK_MONOTONIC nanoseconds at send time in the last
8 bytes of every measurement; this script hears the same notifications on the bus. The overlay's
page records each change of its number with a MutationObserver and the page's clock
(performance.timeOrigin + performance.now(), real time), which is turned into CLOCK_MONOTONIC
with the offset between the two clocks. Samples whose value repeats change no text and are not
counted.

Usage: latency_bench.py APP [--rate HZ] [--seconds S]
(inside dbus-run-session and tools/bluez-sim/with-private-bus --sim-args=--stamp)
"""
import argparse
import os
import signal
import struct
import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

from app_bench import (AppSession, QUELLMORA_HR, Simulator, go_live, median, percentile,
                       report, show_overlay)

MEASUREMENT = ("/org/bluez/hci0/dev_" + QUELLMORA_HR.replace(":", "_") +
               "/service000a/char000b")
OBSERVER = """
const now = () => performance.timeOrigin + performance.now();
window.__changes = [];
window.__arrivals = [];
const number = document.querySelector('.floating-number');
new MutationObserver(() => {
  window.__changes.push([Number(number.textContent), now()]);
}).observe(number, {subtree: true, childList: true, characterData: true});
// After the page's own listener: when the event reached the page's script.
window.__QUELLMORA__.listen('ble://heart-rate', (sample) => window.__arrivals.push([sample.bpm, now()]));
"""


def realtime_minus_monotonic_ns():
    """The offset between the two clocks, from the closest of a few paired readings."""
    best = None
    for _ in range(20):
        before = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        real = time.clock_gettime_ns(time.CLOCK_REALTIME)
        after = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        if best is None or after - before < best[0]:
            best = (after - before, real - (before + after) // 2)
    return best[1]


def listen_to_notifications():
    """Prints "bpm stamp" for every measurement on the bus until it is ended (own process: the
    bus client needs a main loop on its main thread)."""
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])

    def changed(interface, properties, invalidated):
        if "Value" in properties:
            value = bytes(properties["Value"])
            bpm = value[1] if not value[0] & 1 else struct.unpack_from("<H", value, 1)[0]
            stamp = struct.unpack_from("<Q", value, len(value) - 8)[0]
            print(bpm, stamp, flush=True)

    bus.add_signal_receiver(changed, "PropertiesChanged", "org.freedesktop.DBus.Properties",
                            path=MEASUREMENT)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    GLib.MainLoop().run()


class Notifications:
    """(bpm, send time in monotonic ns) of every measurement on the bus, heard by a helper."""

    def __init__(self):
        self.listener = subprocess.Popen([sys.executable, __file__, "--listen"],
                                         stdout=subprocess.PIPE, text=True)

    def stop(self):
        self.listener.terminate()
        lines = self.listener.communicate(timeout=10)[0].split("\n")
        return [tuple(int(f) for f in line.split()) for line in lines if line.strip()]


def latencies_ms(changes, sent, offset_ns):
    """For each change of the shown number, the time since the send of the sample it shows."""
    result, start = [], 0
    for bpm, shown_ms in changes:
        shown_ns = int(shown_ms * 1e6) - offset_ns
        candidates = [i for i in range(start, len(sent))
                      if sent[i][0] == bpm and sent[i][1] <= shown_ns]
        if candidates:
            start = candidates[-1] + 1
            result.append((shown_ns - sent[candidates[-1]][1]) / 1e6)
    return result


def main():
    if sys.argv[1:] == ["--listen"]:
        return listen_to_notifications()
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--rate", type=float, default=4.0)
    parser.add_argument("--seconds", type=float, default=120.0)
    args = parser.parse_args()

    sim = Simulator()
    notifications = Notifications()
    with AppSession(args.app, "/dev/null", ["ble://connection-state"]) as app:
        go_live(app)
        show_overlay(app)
        app.js("floating", OBSERVER)
        offset = realtime_minus_monotonic_ns()
        sim.set_rate(QUELLMORA_HR, args.rate)
        time.sleep(args.seconds)
        sim.set_rate(QUELLMORA_HR, 0)
        time.sleep(1)
        changes = app.js("floating", "return window.__changes;")
        arrivals = app.js("floating", "return window.__arrivals;")
    sent = notifications.stop()

    name = f"latency at {args.rate:g} Hz"
    values = latencies_ms(changes, sent, offset)
    report(f"{name}: samples sent", len(sent), "")
    report(f"{name}: number changes measured", len(values), "")
    if values:
        report(f"{name}: p50", median(values), "ms")
        report(f"{name}: p99", percentile(values, 0.99), "ms", "<= 16")
        report(f"{name}: max", max(values), "ms")
    reached = latencies_ms(arrivals, sent, offset)
    if reached:
        report(f"where: send to the event in the page, p50", median(reached), "ms")
        report(f"where: send to the event in the page, p99", percentile(reached, 0.99), "ms")


if __name__ == "__main__":
    main()
