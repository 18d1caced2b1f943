#!/usr/bin/python3
"""The real program on a virtual desktop: its one visible window, the embedded page and the
page-to-core bridge, one instance per session, a hidden start, and how the application ends.

Usage: main_window_test.py APP ARTIFACTS_DIR   (inside dbus-run-session)
"""
import json
import re
import sys
import time
from pathlib import Path

from desktop_session import DesktopSession, poll, wait_until
from panel_and_floating_test import Checks
from x11_windows import property_text, window_info


def visible_app_windows(session):
    result = session.run(["xdotool", "search", "--onlyvisible", "--classname", "quellmora-desktop"],
                         check=False)
    return [int(line) for line in result.stdout.split()]


def normal_hints(session, window_id):
    text = property_text(session, window_id, "WM_NORMAL_HINTS")
    sizes = {}
    for label, key in (("minimum size", "min"), ("maximum size", "max")):
        match = re.search(rf"program specified {label}: (\d+) by (\d+)", text)
        sizes[key] = (int(match.group(1)), int(match.group(2))) if match else None
    return sizes


def wait_for_hidden_pages(session):
    """The overlay, hidden at start, has loaded its page: a window that shows by mistake does so
    by then."""
    session.wait_for_stderr(r"^\[floating-window\] page load finished: ", 40)


def check_start(checks, session):
    line = session.wait_for_stderr(r"^\[frontend-debug\] main loaded ", 40)
    data = json.loads(line.split("main loaded ", 1)[1])
    checks.equal("main page served from the embedded scheme", data["href"], "app://localhost/index.html")
    checks.equal("main page knows its window", data["currentWindow"], "main")
    checks.equal("main page has no overlay flag", data["floatingFlag"], False)

    wait_until(lambda: visible_app_windows(session), 20, "the main window")
    wait_for_hidden_pages(session)
    windows = visible_app_windows(session)
    checks.equal("exactly one visible window", len(windows), 1)
    info = window_info(session, windows[0])
    checks.equal("main window inner size", (info["width"], info["height"]), (680, 760))
    hints = normal_hints(session, windows[0])
    checks.equal("main window cannot be resized", (hints["min"], hints["max"]),
                 ((680, 760), (680, 760)))
    title = property_text(session, windows[0], "_NET_WM_NAME")
    checks.expect("main window title is the product name", '= "Quellmora桌面版"' in title, title)
    checks.expect("main window carries the app's icon",
                  "_NET_WM_ICON(CARDINAL)" in property_text(session, windows[0], "_NET_WM_ICON"))
    return windows[0]


def check_close_keeps_running(checks, session, main_window):
    session.run(["wmctrl", "-i", "-c", hex(main_window)])
    wait_until(lambda: not visible_app_windows(session), 10, "the main window to close")
    time.sleep(2)  # a quiet period: an app that ends with its main window is gone by then
    checks.expect("closing the main window leaves the process running", session.app_running())
    checks.expect("closing hides the main window rather than destroying it",
                  window_info(session, main_window)["width"] == 680)


def check_second_launch(checks, session, main_window):
    """A second launch hands over to the running instance, which shows its main window."""
    second = session.run([str(session.app)], check=False)
    checks.equal("a second launch exits with status 0", second.returncode, 0)
    shown = wait_until(lambda: visible_app_windows(session), 15, "the main window to come back")
    checks.equal("the first instance's main window comes forward", shown, [main_window])
    checks.expect("the first instance keeps running", session.app_running())


def check_stop_signal(checks, session):
    """SIGTERM (a session's end) quits as the menu does: a normal exit, not death by the signal."""
    session.app_process.terminate()
    try:
        wait_until(lambda: not session.app_running(), 30, "the app to end")
        checks.equal("SIGTERM ends the process with status 0", session.app_process.returncode, 0)
    except TimeoutError:
        checks.expect("SIGTERM ends the process", False)


def check_hidden_start(checks, app, with_watcher):
    """--hidden keeps the main window hidden only when a panel can bring it back."""
    with DesktopSession(app, with_watcher=with_watcher, app_args=["--hidden"]) as session:
        session.wait_for_stderr(r"^\[frontend-debug\] main loaded ", 40)
        if with_watcher:
            wait_for_hidden_pages(session)
            checks.equal("hidden start with a panel: no window on screen",
                         visible_app_windows(session), [])
        else:
            wait_until(lambda: visible_app_windows(session), 20, "the main window")
            checks.expect("hidden start without a panel: the main window shows anyway", True)


def check_quit_shortcut(checks, session, main_window):
    # Real key presses (XTEST) into the focused main window: GTK ignores synthetic ones.
    session.run(["xdotool", "windowactivate", "--sync", str(main_window)], check=False)
    poll(lambda: session.run(["xdotool", "getwindowfocus"], check=False).stdout.strip(),
         lambda focused: focused == str(main_window), 5)
    session.run(["xdotool", "key", "ctrl+q"])
    try:
        wait_until(lambda: not session.app_running(), 10, "the app to quit")
        checks.equal("quit ends the process with status 0", session.app_process.returncode, 0)
    except TimeoutError:
        checks.expect("the quit shortcut ends the process", False)


def main():
    app = Path(sys.argv[1])
    artifacts = Path(sys.argv[2])
    artifacts.mkdir(parents=True, exist_ok=True)
    checks = Checks()
    with DesktopSession(app) as session:
        main_window = check_start(checks, session)
        session.run(["import", "-window", "root", str(artifacts / "main-window.png")], check=False)
        check_close_keeps_running(checks, session, main_window)
        check_second_launch(checks, session, main_window)
        check_stop_signal(checks, session)
    for with_watcher in (True, False):
        check_hidden_start(checks, app, with_watcher)
    with DesktopSession(app) as session:
        main_window = check_start(checks, session)
        check_quit_shortcut(checks, session, main_window)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
