#!/usr/bin/python3
"""What each page does while its window is hidden: with the main window minimized and the overlay
hidden, at 1 Hz from the simulated sensor, each page's animation-frame callbacks and DOM changes
per second and the animations it has running. A hidden page should show none of them.

Usage: hidden_pages_bench.py APP [--seconds S]
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import argparse
import os
import time

from app_bench import AppSession, QUELLMORA_HR, Simulator, go_live, show_overlay
from table_bench import hide_overlay, minimize_main

PAGES = ("main", "floating")
# Counted from now on; a frame callback asks for the next one, as a page that draws every frame.
COUNTERS = """
const counts = window.__hiddenBench = {frames: 0, changes: 0};
const frame = () => { counts.frames++; requestAnimationFrame(frame); };
requestAnimationFrame(frame);
new MutationObserver((records) => { counts.changes += records.length; })
  .observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
"""
READ = """
return {hidden: document.hidden, ...window.__hiddenBench,
        running: document.getAnimations().filter((a) => a.playState === 'running')
          .map((a) => `${a.constructor.name} .${a.effect?.target?.getAttribute('class') ?? ''}`)};"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--seconds", type=float, default=30)
    args = parser.parse_args()

    sim = Simulator()
    with AppSession(args.app, os.devnull, ["ble://connection-state"]) as app:
        go_live(app)
        sim.set_rate(QUELLMORA_HR, 1)
        show_overlay(app)
        minimize_main(app)
        hide_overlay(app)
        for page in PAGES:
            app.js(page, COUNTERS)
        start = time.monotonic()
        time.sleep(args.seconds)
        counts = {page: app.js(page, READ) for page in PAGES}
        wall = time.monotonic() - start
    print(f"hidden pages at 1 Hz over {wall:.0f} s (load {os.getloadavg()[0]:.1f})")
    for page, figures in counts.items():
        print(f"{page:<10} hidden {str(figures['hidden']):<5} frames/s {figures['frames'] / wall:6.2f}"
              f"   DOM changes/s {figures['changes'] / wall:6.2f}   running animations "
              f"{len(figures['running'])} {' '.join(figures['running'])}", flush=True)


if __name__ == "__main__":
    main()
