#!/usr/bin/python3
"""The app's headline figures in one table, beside the figures the performance work started from
and its targets: memory (PSS) and CPU of each process in three streaming set-ups at 1 Hz, start to
the main page's first paint, and the Bluetooth path against a Python client.

CPU is measured on whatever else the machine is doing: each row gives the load average over its
window. PSS does not depend on the load.

Usage: table_bench.py APP [--notify-bench PROGRAM] [--seconds S] [--runs N]
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import argparse
import os
import re
import subprocess
import sys
import time
from pathlib import Path

from app_bench import (AppSession, QUELLMORA_HR, Simulator, go_live, median, process_cpu_seconds,
                       process_role, process_tree, pss_kib, show_overlay, wait_until)
from startup_bench import startup_runs

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "desktop"))
from x11_windows import find_windows, net_wm_state, window_info  # noqa: E402

MAIN_TITLE = "Quellmora桌面版"
ROLES = ("app", "web", "network")

# (set-up, PSS MiB and % of a core measured before the work, target PSS and CPU)
SETUPS = {
    "main": ("main view live + overlay shown", (256, 14.3), (150, 3)),
    "minimized": ("main minimized + overlay shown", (257, 3.25), (150, 1)),
    "panel": ("main minimized, overlay hidden", (258, 1.6), (150, 0.3)),
}
STARTUP_BEFORE, STARTUP_TARGET = 0.69, 0.4
# The backend then used StartNotify only.
NOTIFY_BEFORE = {"backend, StartNotify": 677, "python3-bleak client": 360}
NOTIFY_LINE = re.compile(r"^(?P<client>.+?)\s+target .*missing (?P<missing>-?\d+)\).*CPU\s+"
                         r"(?P<cpu>[\d.]+) ms per 10,000.*p99\s+(?P<p99>[\d.]+) ms")


def measure(app_pid, seconds):
    """PSS (MiB) and share of a core of each role over `seconds`, and the mean load average."""
    pids = process_tree(app_pid)
    load_before = os.getloadavg()[0]
    before = {pid: process_cpu_seconds(pid) for pid in pids}
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    figures = {role: {"pss": 0.0, "cpu": 0.0} for role in ROLES}
    for pid in process_tree(app_pid):
        role = figures.setdefault(process_role(pid, app_pid), {"pss": 0.0, "cpu": 0.0})
        role["pss"] += pss_kib(pid) / 1024
        role["cpu"] += 100 * (process_cpu_seconds(pid) - before.get(pid, 0.0)) / wall
    return figures, (load_before + os.getloadavg()[0]) / 2


def minimize_main(app):
    window = wait_until(lambda: next((w for w in find_windows(app, MAIN_TITLE)
                                      if window_info(app, w)["mapped"]), None), 10, "the main window")
    app.run(["xdotool", "windowminimize", str(window)])
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(app, window), 10,
               "the main window minimized")


def hide_overlay(app):
    app.press("floating", '[aria-label="关闭悬浮窗"]')
    app.wait_js("floating", "return document.visibilityState === 'hidden';", "the overlay hidden")


def sanitizer_of(pid):
    """The sanitizer runtime the app runs with, if any: its figures are then not the app's."""
    maps = Path(f"/proc/{pid}/maps").read_text()
    return next((name for name in ("libasan", "libtsan", "libubsan") if name in maps), None)


def measure_setups(app_path, settle, seconds):
    sim = Simulator()
    rows = {}
    with AppSession(app_path, os.devnull, ["ble://connection-state"]) as app:
        sanitizer = sanitizer_of(app.app_pid)
        go_live(app)
        sim.set_rate(QUELLMORA_HR, 1)
        show_overlay(app)
        for key, change in (("main", None), ("minimized", minimize_main), ("panel", hide_overlay)):
            if change:
                change(app)
            time.sleep(settle)
            rows[key] = measure(app.app_pid, seconds)
            print(f"measured: {SETUPS[key][0]}", flush=True)
    return rows, sanitizer


def measure_notifications(program):
    """CPU ms per 10,000 notifications and p99 latency of each client, from the bench's lines."""
    output = subprocess.run([program], capture_output=True, text=True, check=False).stdout
    print(output, end="", flush=True)
    clients = {}
    for line in output.splitlines():
        if match := NOTIFY_LINE.match(line):
            clients[match["client"]] = (float(match["cpu"]), float(match["p99"]),
                                        int(match["missing"]))
    return clients


def split(figures, key, digits):
    return "/".join(f"{figures[role][key]:.{digits}f}" for role in ROLES)


def print_table(setups, startup, notify, notify_load, sanitizer):
    line = "-" * 118
    print(line)
    if sanitizer:
        print(f"NOT THE APP'S FIGURES: it runs with {sanitizer}; build it without a sanitizer")
    print(f"{'set-up (1 Hz)':<32} {'PSS MiB':>8} {'app/web/net':>17} {'CPU %':>6} "
          f"{'app/web/net':>16} {'load':>5} | {'before':>15} | {'target':>12}")
    print(line)
    for key, (name, (pss_before, cpu_before), (pss_target, cpu_target)) in SETUPS.items():
        if key not in setups:
            continue
        figures, load = setups[key]
        pss = sum(f["pss"] for f in figures.values())
        cpu = sum(f["cpu"] for f in figures.values())
        print(f"{name:<32} {pss:>8.1f} {split(figures, 'pss', 1):>17} {cpu:>6.2f} "
              f"{split(figures, 'cpu', 2):>16} {load:>5.1f} | {pss_before:>4} MB {cpu_before:>5} % "
              f"| {pss_target} MB {cpu_target:>3} %")
    if startup:
        seconds, load = startup
        print(f"{'start to first paint: median':<32} {median(seconds):>7.3f}s "
              f"{'slowest ' + format(max(seconds), '.3f') + ' s':>17} {'':>6} {'':>16} "
              f"{load:>5.1f} | {STARTUP_BEFORE:>11} s | {STARTUP_TARGET:>10} s")
    for client, (cpu, p99, missing) in notify.items():
        before = NOTIFY_BEFORE.get(client)
        print(f"{client + ' @1 kHz':<32} {cpu:>6.0f}ms per 10,000, p99 {p99:.3f} ms, "
              f"missing {missing:<3} {notify_load:>5.1f} | {str(before) + ' ms' if before else '':>14} |")
    backend = notify.get("backend, AcquireNotify") or notify.get("backend, StartNotify")
    python = notify.get("python3-bleak client")
    if backend and python and backend[0] > 0:
        print(f"{'python CPU / backend CPU':<32} {python[0] / backend[0]:>8.2f}x"
              f"{'':>52} | {360 / 677:>13.2f}x | {'>= 3x':>12}")
    print(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--notify-bench", help="the bluez_notify_bench program")
    parser.add_argument("--settle", type=float, default=10, help="seconds after each change")
    parser.add_argument("--seconds", type=float, default=30, help="CPU window of each set-up")
    parser.add_argument("--runs", type=int, default=7, help="starts for the first paint")
    args = parser.parse_args()

    setups, sanitizer = measure_setups(args.app, args.settle, args.seconds)
    load_before = os.getloadavg()[0]
    to_paint, _ = startup_runs(args.app, args.runs) if args.runs else ([], [])
    startup = (to_paint, (load_before + os.getloadavg()[0]) / 2) if to_paint else None
    notify, notify_load = {}, 0.0
    if args.notify_bench:
        load_before = os.getloadavg()[0]
        notify = measure_notifications(args.notify_bench)
        notify_load = (load_before + os.getloadavg()[0]) / 2
    print_table(setups, startup, notify, notify_load, sanitizer)


if __name__ == "__main__":
    main()
