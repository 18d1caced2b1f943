#!/usr/bin/python3
"""A flood of notifications (1 kHz for 10 s) while the main view is live and the overlay shown:
the worst round trip of a script in each page, how far the panel item fell behind, the growth of
the app's memory (PSS of the whole process tree) and each process's share of a core during the
flood; then how long until the flood's last value and a normal sample show everywhere.

Usage: flood_bench.py APP [--rate HZ] [--seconds S]
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import argparse
import os
import time

from app_bench import AppSession, cpu_by_role, report, Simulator, tree_pss_mib
from flood import FloodDrive, add_flood_sensor

SHOW_LIMIT = 30  # s


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--rate", type=float, default=1000.0)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()

    sim = Simulator()
    address = add_flood_sensor(sim)
    with AppSession(args.app, "/dev/null") as app:
        drive = FloodDrive(app, sim, address)
        drive.go_live_with_the_overlay()
        pid = app.app_pid
        memory = {"before": tree_pss_mib(pid)}
        memory["peak"] = memory["before"]

        def note_memory():
            memory["peak"] = max(memory["peak"], tree_pss_mib(pid))

        load_before = os.getloadavg()[0]
        cpu_before, start = cpu_by_role(pid), time.monotonic()
        figures = drive.flood(args.rate, args.seconds, note_memory)
        cpu_after, elapsed = cpu_by_role(pid), time.monotonic() - start
        load_after = os.getloadavg()[0]
        last_shown = drive.time_to_show(figures.newest, SHOW_LIMIT)
        after = drive.round_trip("main")
        drive.sim.send_bpm(address, 123)
        normal_shown = drive.time_to_show(123, SHOW_LIMIT)

    name = f"flood {args.rate:g} Hz {args.seconds:g} s"
    for page, seconds in figures.worst_round_trip.items():
        report(f"{name}: worst round trip, {page}", seconds * 1000, "ms", "< 250")
    report(f"{name}: panel at most behind", figures.worst_behind * 1000, "ms", "<= 1000")
    report(f"{name}: panel values shown", len(figures.panel_values), "")
    report(f"{name}: PSS growth (peak - before)", memory["peak"] - memory["before"], "MiB",
           "bounded")
    for role in sorted(cpu_after):
        share = 100 * (cpu_after[role] - cpu_before.get(role, 0.0)) / elapsed
        report(f"{name}: CPU of {role} process(es)", share, "% of a core")
    report(f"{name}: last value shown everywhere after", last_shown * 1000, "ms", "< 1000")
    report(f"{name}: round trip after, main", after * 1000, "ms")
    report(f"{name}: normal sample shown everywhere in", normal_shown * 1000, "ms", "< 1000")
    report(f"{name}: load average (1 min) before / after", load_before, f"/ {load_after:.2f}")


if __name__ == "__main__":
    main()
