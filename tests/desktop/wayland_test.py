#!/usr/bin/python3
"""The program on Wayland sessions, each on a headless compositor from Debian:

- weston with Xwayland: the program runs through Xwayland, so its windows, the overlay included,
  are X11 windows (where keep-above and placement work);
- sway without Xwayland: the program runs on Wayland and the overlay is a layer-shell surface
  (it is not among the compositor's windows).

Both reach the main page. With --webdriver (a test build that allows automation) the main page
also shows the overlay; with --virtual-pointer PROGRAM as well, a drag moves the overlay on sway.

Usage: wayland_test.py APP ARTIFACTS_DIR [--webdriver [--virtual-pointer PROGRAM]]
       (inside dbus-run-session)
"""
import json
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from app_page import AppPage
from checks import Checks
from desktop_session import DesktopSession, poll, wait_until
from webdriver import drive_app
from x11_windows import find_windows, window_info

X11_SOCKETS = Path("/tmp/.X11-unix")
# sway refuses to run as root; it runs as this user, in a runtime folder of its own.
SWAY_USER = "nobody"


class WaylandSession(DesktopSession):
    """A headless compositor in place of Xvfb and openbox; the rest as on the X11 desktop."""

    def __init__(self, app, compositor, use_webdriver):
        super().__init__(app, start_app=not use_webdriver)
        self.compositor = compositor
        self.use_webdriver = use_webdriver
        self.page = None
        self.cleanup = []

    def stop(self):
        super().stop()
        for folder in self.cleanup:
            shutil.rmtree(folder, ignore_errors=True)

    def _start(self):
        self.env = self.base_env()
        runtime_dir = Path(self.env["XDG_RUNTIME_DIR"])
        if self.compositor == "weston":
            self._start_weston(runtime_dir)
        else:
            self._start_sway()
        self._start_watcher()
        if self.use_webdriver:
            self.page = AppPage(drive_app(self))
        else:
            self._start_app()

    def _start_weston(self, runtime_dir):
        X11_SOCKETS.mkdir(mode=0o1777, exist_ok=True)
        log = self.directory / "weston.log"
        self.spawn(["weston", "--backend=headless-backend.so", "--socket=wayland-test",
                    "--xwayland", "--idle-time=0", f"--log={log}"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def x_display():
            text = log.read_text(errors="replace") if log.exists() else ""
            found = re.search(r"xserver listening on display (:\d+)", text)
            return found and found.group(1)

        self.env["DISPLAY"] = wait_until(x_display, 30, "weston's Xwayland")
        self.env["WAYLAND_DISPLAY"] = str(runtime_dir / "wayland-test")

    def _start_sway(self):
        # Outside the test's own folder, which that user cannot enter.
        sway_dir = Path(tempfile.mkdtemp(prefix="quellmora-sway-"))
        self.cleanup.append(sway_dir)
        subprocess.run(["chown", f"{SWAY_USER}:", str(sway_dir)], check=True)
        config = sway_dir / "sway.config"
        config.write_text("xwayland disable\n")
        env = dict(self.env, XDG_RUNTIME_DIR=str(sway_dir), HOME=str(sway_dir),
                   WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        user = pwd.getpwnam(SWAY_USER)
        self.processes.append(subprocess.Popen(
            ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
             "sway", "-c", str(config)], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def sockets():
            wayland = sorted(sway_dir.glob("wayland-[0-9]"))
            ipc = sorted(sway_dir.glob("sway-ipc.*.sock"))
            return wayland and ipc and (wayland[0], ipc[0])

        wayland, ipc = wait_until(sockets, 30, "sway's sockets")
        self.env["WAYLAND_DISPLAY"] = str(wayland)
        self.env["SWAYSOCK"] = str(ipc)

    def sway_windows(self):
        """(app_id, name) of every window in sway's tree."""
        tree = json.loads(self.run(["swaymsg", "-t", "get_tree", "-r"]).stdout)
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append((node.get("app_id"), node.get("name")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(tree)
        return found


class VirtualPointer:
    """A pointer on the compositor's seat (a headless compositor has none): each command returns
    once the compositor handled it."""

    def __init__(self, session, program):
        self.process = session.spawn([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the virtual pointer did not start")

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != "done":
            raise RuntimeError(f"the virtual pointer failed at {command!r}")


def enter_page(session, label):
    """Makes the page of window `label` the one the session's scripts run in."""
    for handle in session.handles():
        session.switch_to(handle)
        if session.execute("return window.__QUELLMORA__ ? window.__QUELLMORA__.windowLabel : null") \
                == label:
            return True
    return False


def wait_for_main_page(checks, session, what):
    line = session.wait_for_stderr(r'^\[frontend-debug\] main loaded .*"currentWindow":"main"', 90)
    checks.expect(f"{what}: the main page loads", '"currentWindow":"main"' in line, line)


def show_overlay(checks, session, what):
    # Under WebKitWebDriver, a page that starts loading as its window is shown, while a script of
    # the driver waits, brings the shared web process down and the script's reply with it ("Could
    # not parse script result"): the hidden pages load first, as they do shortly after start.
    session.wait_for_stderr(r"^\[floating-window\] page load finished: ", 60)
    reply = session.page.invoke("set_floating_window_visible", {"visible": True})
    checks.equal(f"{what}: the overlay is shown", reply, {"ok": True})
    state = session.page.invoke("get_desktop_state", {})
    checks.equal(f"{what}: the overlay can stay on top",
                 state.get("ok", {}).get("overlayStaysOnTop"), True)


def check_weston(checks, app, use_webdriver):
    with WaylandSession(app, "weston", use_webdriver) as session:
        wait_for_main_page(checks, session, "weston")
        main = wait_until(lambda: session.run(["xdotool", "search", "--onlyvisible", "--classname",
                                               "quellmora-desktop"], check=False).stdout.split(),
                          20, "the main window on Xwayland")
        checks.expect("weston: the main window is an X11 window", main)
        if use_webdriver:
            show_overlay(checks, session, "weston")
            # weston's window manager rewrites _NET_WM_STATE with the states it knows, so keep-above
            # itself shows on the X11 desktop tests; here the overlay is an X11 window on screen.
            overlay = wait_until(lambda: [w for w in find_windows(session, "心率")
                                          if window_info(session, w)["mapped"]],
                                 10, "the overlay on Xwayland")
            checks.expect("weston: the overlay is an X11 window on screen", overlay)


def check_sway_drag(checks, session, pointer_program):
    """The compositor moves no layer surface: a drag from a real press moves the overlay by its
    margins, following the pointer."""
    browser = session.page.session
    wait_until(lambda: enter_page(browser, "floating"), 30, "the overlay's page")
    overlay = AppPage(browser)

    def position():
        reply = overlay.invoke("plugin:window|outer_position", {})["ok"]
        return reply["x"], reply["y"]

    start = position()
    height = overlay.invoke("plugin:window|outer_size", {})["ok"]["height"]
    pointer = VirtualPointer(session, pointer_program)

    # On the card, left of its buttons. A press sent before the app has the pointer's enter goes
    # nowhere: point, a pixel over and back each time, until the page sees the pointer.
    moves = []

    def pointed():
        moves.append(len(moves) % 2)
        session.run(["swaymsg", "seat", "-", "cursor", "set", str(start[0] + 12 + moves[-1]),
                     str(start[1] + height // 2)])
        return browser.execute("return document.documentElement.matches(':hover')")

    wait_until(pointed, 10, "the pointer over the overlay")
    pointer.send("press")
    # The page starts the drag from its press; asking again returns once the drag is on.
    overlay.invoke("plugin:window|start_dragging", {})
    expected = shown = start
    for dx, dy in ((10, 6), (25, -4), (-5, 12)):
        pointer.send(f"motion {dx} {dy}")
        expected = (expected[0] + dx, expected[1] + dy)
        shown = poll(position, lambda at: at == expected, 15)
        if shown != expected:
            break
    checks.equal("sway: a drag moves the overlay with the pointer", shown, expected)
    pointer.send("release")


def check_sway(checks, app, use_webdriver, pointer_program):
    with WaylandSession(app, "sway", use_webdriver) as session:
        wait_for_main_page(checks, session, "sway")
        windows = wait_until(session.sway_windows, 20, "the main window in sway's tree")
        checks.expect("sway: the main window is a Wayland window of the app's id",
                      ("app.quellmora.Desktop", "Quellmora桌面版") in windows, windows)
        if use_webdriver:
            show_overlay(checks, session, "sway")
            names = [name for _, name in session.sway_windows()]
            checks.expect("sway: the overlay is a layer surface, not a window", "心率" not in names,
                          names)
            if pointer_program:
                check_sway_drag(checks, session, pointer_program)


def main():
    app = Path(sys.argv[1]).resolve()
    options = sys.argv[3:]
    use_webdriver = "--webdriver" in options
    pointer_program = (options[options.index("--virtual-pointer") + 1]
                       if "--virtual-pointer" in options else None)
    checks = Checks()
    checks.run_each(lambda: check_weston(checks, app, use_webdriver),
                    lambda: check_sway(checks, app, use_webdriver, pointer_program))
    print(checks.summary())
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
