#!/usr/bin/python3
"""Memory and CPU of the whole process tree (the app, its WebKit web and network processes):
with only the idle main window, and live at 1 Hz with the overlay shown. Then where the cost
goes: the web processes, hidden pages' frames, the live panel's animation and the samples.

Usage: footprint_bench.py APP   (inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import sys
import time

from app_bench import (AppSession, QUELLMORA_HR, Simulator, cpu_percent, go_live, names,
                       process_tree, pss_kib, report, show_overlay, tree_pss_mib)

# Animation frames a page gets in two seconds: a hidden page should get none.
FRAMES = """
const done = arguments[arguments.length - 1];
let frames = 0;
let counting = true;
const tick = () => { if (counting) { frames += 1; requestAnimationFrame(tick); } };
requestAnimationFrame(tick);
setTimeout(() => { counting = false; done(frames); }, 2000);
"""


def breakdown(pid):
    for p in process_tree(pid):
        print(f"    {names([p])[0]:<18} {pss_kib(p) / 1024:7.1f} MiB")


def main():
    app_path = sys.argv[1]
    sim = Simulator()
    with AppSession(app_path, "/dev/null", ["ble://connection-state"]) as app:
        pid = app.app_pid
        time.sleep(10)  # start-up work done
        report("idle main window: PSS", tree_pss_mib(pid), "MiB")
        report("idle main window: CPU", cpu_percent(pid, 30), "% of a core", "< 0.5")

        go_live(app)
        for label in ("floating",):  # a hidden window should not paint; the editor is not made yet
            report(f"where: frames in 2 s, hidden {label} page", app.js_async(label, FRAMES), "")
        show_overlay(app)
        time.sleep(10)
        report("live at 1 Hz, overlay shown: PSS", tree_pss_mib(pid), "MiB", "<= 150")
        breakdown(pid)
        report("live at 1 Hz, overlay shown: CPU", cpu_percent(pid, 60), "% of a core", "<= 3")

        web = [p for p in process_tree(pid) if names([p])[0].startswith("WebKitWebProces")]
        report("where: web processes for the three windows", len(web), "", "1")
        sim.set_rate(QUELLMORA_HR, 0)
        time.sleep(2)
        report("where: CPU live without samples", cpu_percent(pid, 30), "% of a core")
        app.js("main", "document.getAnimations().forEach((a) => a.pause());")
        report("where: CPU live without samples or animation", cpu_percent(pid, 30),
               "% of a core")


if __name__ == "__main__":
    main()
