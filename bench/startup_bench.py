#!/usr/bin/python3
"""Start to the main page's first paint: from the kernel's start time of the app's process to
the page's first paint entry, over several fresh starts (new desktop, empty local storage).

Usage: startup_bench.py APP [--runs N]
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import argparse
import os
import time
from pathlib import Path

from app_bench import TICKS, AppSession, cpu_by_role, median, report

FIRST_PAINT = """
const paints = performance.getEntriesByType('paint');
const first = paints.find((p) => p.name === 'first-contentful-paint') || paints[0];
return first ? performance.timeOrigin + first.startTime : null;
"""


def process_start_realtime_ms(pid):
    """When the process started, in real-time milliseconds (10 ms resolution of the kernel)."""
    start_ticks = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    since_boot = time.clock_gettime(time.CLOCK_BOOTTIME)
    return (time.time() - (since_boot - start_ticks / TICKS)) * 1000


def startup_runs(app_path, runs, cpu=None):
    """Seconds from exec to the main page's navigation and to its first paint, one per run; with
    `cpu`, also each run's CPU seconds by process up to the paint (a figure a busy machine does
    not inflate the way it does the wall-clock time)."""
    to_paint, to_navigation = [], []
    for _ in range(runs):
        with AppSession(app_path, os.devnull, []) as app:
            painted = app.wait_js("main", FIRST_PAINT, "the first paint")
            if cpu is not None:
                cpu.append(cpu_by_role(app.app_pid))
            started = process_start_realtime_ms(app.app_pid)
            to_paint.append((painted - started) / 1000)
            navigated = app.js("main", "return performance.timeOrigin;")
            to_navigation.append((navigated - started) / 1000)
    return to_paint, to_navigation


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    cpu = []
    seconds, to_navigation = startup_runs(args.app, args.runs, cpu)
    print("start to first paint, each run (s):", " ".join(f"{s:.3f}" for s in seconds))
    report("where: start to the page's navigation: median", median(to_navigation), "s")
    report("start to the main page's first paint: median", median(seconds), "s", "<= 0.4")
    report("start to the main page's first paint: slowest", max(seconds), "s")
    for role in ("app", "web", "network"):
        report(f"where: CPU of the {role} process to the first paint: median",
               median([run.get(role, 0.0) for run in cpu]), "s")


if __name__ == "__main__":
    main()
