#!/usr/bin/python3
"""Soak: a long stream at a high rate into the live main view and the shown overlay. Prints the
memory growth of the whole process tree, samples lost between the simulator and the pages, and
errors seen anywhere.

Usage: soak_bench.py APP [--samples N] [--rate HZ]
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import argparse
import re
import time

from app_bench import (AppSession, QUELLMORA_HR, Simulator, go_live, report, show_overlay,
                       tree_anonymous_mib, tree_pss_mib)

COUNTER = """
if (!window.__soak) {
  window.__soak = {samples: 0, errors: []};
  window.__QUELLMORA__.listen('ble://heart-rate', () => { window.__soak.samples += 1; });
  window.__QUELLMORA__.listen('ble://error', (text) => window.__soak.errors.push(String(text)));
  window.addEventListener('error', (event) => window.__soak.errors.push(String(event.message)));
}
return window.__soak.samples;
"""
ERROR_LINE = re.compile(r"CRITICAL|ERROR|error|failed|失败", re.IGNORECASE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--samples", type=int, default=200_000)
    parser.add_argument("--rate", type=float, default=50.0)
    args = parser.parse_args()

    sim = Simulator()
    # The pages keep no list of samples here: only the counters below.
    with AppSession(args.app, "/dev/null", ["ble://connection-state"]) as app:
        go_live(app)
        show_overlay(app)
        sim.set_rate(QUELLMORA_HR, 0)
        time.sleep(1)
        for label in ("main", "floating"):
            app.js(label, COUNTER)
        stderr_before = len(app.stderr_lines())
        events_before = app.event_count("main")
        sent_before = sim.stats()[QUELLMORA_HR]

        sim.set_rate(QUELLMORA_HR, args.rate)
        time.sleep(30)  # warm up: caches, the chart's full 60 samples, JIT
        baseline = tree_pss_mib(app.app_pid)
        anonymous = tree_anonymous_mib(app.app_pid)
        report("soak: PSS after warm-up", baseline, "MiB")
        seconds = args.samples / args.rate
        start = time.monotonic()
        while (left := seconds - 30 - (time.monotonic() - start)) > 0:
            time.sleep(min(300, left))
            sent = sim.stats()[QUELLMORA_HR] - sent_before
            print(f"  {sent} samples sent, PSS {tree_pss_mib(app.app_pid):.1f} MiB, anonymous "
                  f"{tree_anonymous_mib(app.app_pid):.1f} MiB", flush=True)
        sim.set_rate(QUELLMORA_HR, 0)
        time.sleep(3)
        sent = sim.stats()[QUELLMORA_HR] - sent_before
        final = tree_pss_mib(app.app_pid)
        final_anonymous = tree_anonymous_mib(app.app_pid)

        report("soak: samples sent", sent, "")
        for label in ("main", "floating"):
            soak = app.js(label, "return window.__soak;")
            report(f"soak: samples lost before the {label} page", sent - soak["samples"], "",
                   "0")
            report(f"soak: errors in the {label} page", len(soak["errors"]), "", "0")
            for error in soak["errors"][:5]:
                print("   ", error)
        states = [e["payload"]["state"] for e in app.events("main", "ble://connection-state")]
        report("soak: connection changes during the soak",
               len(app.events("main", "ble://connection-state", events_before)), "", "0")
        errors = [line for line in app.stderr_lines()[stderr_before:] if ERROR_LINE.search(line)]
        report("soak: error lines on the app's stderr", len(errors), "", "0")
        for line in errors[:5]:
            print("   ", line)
        report("soak: PSS at the end", final, "MiB")
        report("soak: PSS growth", final - baseline, "MiB", "< 5")
        report("soak: anonymous memory growth (other programs cannot shift it)",
               final_anonymous - anonymous, "MiB")
        print("   last connection state:", states[-1] if states else None)


if __name__ == "__main__":
    main()
