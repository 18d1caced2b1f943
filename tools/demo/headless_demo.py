#!/usr/bin/python3
"""The demo on a virtual screen: the app starts against the simulated sensors with
--connect "Quellmora HR", goes live by itself, the overlay is switched on, and once a few samples
have arrived the screen shows the main view with the overlay beside it. Before saving, both pages
are read: each must show a heart rate, or the demo fails.

Usage: headless_demo.py APP SCREENSHOT.png
(inside dbus-run-session and tools/bluez-sim/with-private-bus; APP must be a test build, which
WebDriver can drive: make e2e-build)
"""
import re
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent / "screenshots"), str(HERE.parents[1] / "tests" / "e2e"),
                str(HERE.parents[1] / "tests" / "desktop")]

from app_session import AppSession, wait_until  # noqa: E402
from take_screenshots import main_window, save_main_with_overlay, show_overlay  # noqa: E402

SENSOR = "Quellmora HR"
SAMPLES = 5
MAIN_VALUE = "return document.querySelector('.bpm-figure')?.textContent ?? null;"
OVERLAY_VALUE = "return document.querySelector('.floating-number')?.textContent ?? null;"


def shown_values(session):
    """What the main view and the overlay show as the heart rate, when both show a number."""
    values = session.js("main", MAIN_VALUE), session.js("floating", OVERLAY_VALUE)
    return values if all(value and re.fullmatch(r"\d+", value) for value in values) else None


def main():
    app, shot = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    # A folder of its own for the session, so the demo's sensor is not remembered for the user.
    with AppSession(app, tempfile.mkdtemp(prefix="quellmora-demo-"),
                    app_args=["--connect", SENSOR]) as session:
        session.wait_js("main", "return !!document.querySelector('.monitor-panel');",
                        f"the app to go live on {SENSOR} by itself", timeout=60)
        overlay = show_overlay(session)
        wait_until(lambda: len(session.events("main", "ble://heart-rate")) >= SAMPLES, 60,
                   f"{SAMPLES} samples")
        main_value, overlay_value = wait_until(lambda: shown_values(session), 15,
                                               "a number in the main view and the overlay")
        shot.parent.mkdir(parents=True, exist_ok=True)
        save_main_with_overlay(session, main_window(session), overlay, shot)
    print(f"run-demo: main view {main_value} bpm, overlay {overlay_value} bpm")
    print(f"run-demo: saved {shot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
