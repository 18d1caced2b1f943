#!/usr/bin/python3
"""Takes the screenshots of the README and the AppStream metadata from the real app: a simulated
sensor streams, the main window shows it live and the overlay sits beside it.

Usage (a test build, which WebDriver can drive):
  tests/e2e/run_e2e_test.sh tools/screenshots/take_screenshots.py build-e2e/quellmora-desktop docs/screenshots
"""
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parents[1] / "tests" / "e2e"), str(HERE.parents[1] / "tests" / "desktop")]

from app_session import AppSession, wait_until  # noqa: E402
from x11_windows import find_windows, frame_rectangle  # noqa: E402

OVERLAY_SWITCH = '[aria-label="显示心率悬浮窗"]'


def main_window(session):
    return int(session.run(["xdotool", "search", "--onlyvisible", "--classname",
                            "quellmora-desktop"]).stdout.split()[0])


def show_overlay(session):
    """Switches the overlay on from the live main view; returns its window."""
    session.click("main", OVERLAY_SWITCH)
    return wait_until(lambda: find_windows(session, "心率"), 10, "the overlay")[0]


def save_main_with_overlay(session, main, overlay, path):
    """The screen from the main window's corner to the far edges of both windows."""
    main_frame = frame_rectangle(session, main)
    over = frame_rectangle(session, overlay)
    right = max(main_frame["x"] + main_frame["width"], over["x"] + over["width"])
    bottom = max(main_frame["y"] + main_frame["height"], over["y"] + over["height"])
    session.run(["import", "-window", "root", "-crop",
                 f"{right - main_frame['x']}x{bottom - main_frame['y']}"
                 f"+{main_frame['x']}+{main_frame['y']}", str(path)])


def main():
    app, out = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    with AppSession(app, out / "session") as session:
        session.click("main", ".scan-button")
        rows = wait_until(lambda: session.js("main", """
            return [...document.querySelectorAll('.device-row')].map((row) =>
              [row.querySelector('.device-name').textContent, row.dataset.deviceId]);"""),
                          20, "the sensors")
        sensor = dict(rows)["Quellmora HR"]
        session.click("main", f'.device-row[data-device-id="{sensor}"] .connect-button')
        session.wait_js("main", "return !!document.querySelector('.trend-chart');", "the live panel",
                        timeout=30)
        # Enough samples for the trend to show a shape.
        wait_until(lambda: len(session.events("main", "ble://heart-rate")) >= 20, 60, "samples")
        main = main_window(session)
        session.run(["import", "-window", str(main), str(out / "main-window-live.png")])
        save_main_with_overlay(session, main, show_overlay(session), out / "overlay.png")
    print("\n".join(str(p) for p in sorted(out.glob("*.png"))))


if __name__ == "__main__":
    sys.exit(main())
