"""A throw-away desktop for tests: Xvfb, openbox, xcompmgr and a StatusNotifierWatcher, with the
app started on it. Every process is started here and ended here, by its own handle.

Run it inside dbus-run-session, so that the session bus and whatever was activated on it end with
the test.
"""
import os
import re
import signal
import subprocess
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
WATCHER = REPO / "tools" / "sni-watcher" / "sni_watcher.py"
PYTHON = "/usr/bin/python3"  # Debian's, which has python3-dbus and python3-gi


def poll(read, done, timeout, interval=0.1):
    """Reads until `done(reading)` holds or `timeout` seconds have passed; returns the last
    reading, for a check to judge."""
    deadline = time.monotonic() + timeout
    while True:
        reading = read()
        if done(reading) or time.monotonic() > deadline:
            return reading
        time.sleep(interval)


def wait_until(predicate, timeout, what, interval=0.1):
    """Returns the predicate's first true value, or raises after `timeout` seconds."""
    value = poll(predicate, bool, timeout, interval)
    if not value:
        raise TimeoutError(f"timed out after {timeout}s waiting for {what}")
    return value


def child_pids(pid):
    children = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        children += [int(child) for child in (task / "children").read_text().split()]
    return children


def process_running(pid):
    """Whether `pid` runs (a process that ended and waits for its parent does not)."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return False
    return state != "Z"


class DesktopSession:
    def __init__(self, app, screen="1920x1080x24", with_watcher=True, start_app=True,
                 system_bus=None, app_args=(), extra_env=None):
        """With `start_app` false the desktop comes up without the app (a WebDriver starts it).
        `system_bus` is the address of a bus with a simulated BlueZ; none gives no Bluetooth.
        `extra_env` is added to the environment of everything started here."""
        self.app = app
        self.app_args = list(app_args)
        self.extra_env = extra_env or {}
        self.system_bus = system_bus
        self.screen = screen
        self.with_watcher = with_watcher
        self.start_app = start_app
        self.app_process = None
        self.driven_app_pid = None  # the app a WebDriver started, not among `processes`
        self.processes = []
        self.directory = Path(tempfile.mkdtemp(prefix="quellmora-desktop-test-"))
        self.stderr_path = self.directory / "app.stderr"
        self.env = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start_for(self, add_cleanup):
        """Starts the session for a test; `add_cleanup` (the test's addCleanup or
        addClassCleanup) stops it again."""
        self.__enter__()
        add_cleanup(self.stop)
        return self

    def base_env(self):
        """The test's environment for everything started here: folders of its own, no portals
        or accessibility bus, and the system bus of the simulated BlueZ or none."""
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "XAUTHORITY"):
            env.pop(name, None)
        runtime_dir = self.directory / "runtime"
        runtime_dir.mkdir(mode=0o700, exist_ok=True)
        env.update(
            NO_AT_BRIDGE="1",
            GTK_USE_PORTAL="0",
            XDG_RUNTIME_DIR=str(runtime_dir),
            XDG_DATA_HOME=str(self.directory / "data"),
            XDG_CACHE_HOME=str(self.directory / "cache"),
            XDG_CONFIG_HOME=str(self.directory / "config"),
            # Without a simulated BlueZ there is no Bluetooth: the start-up check reports it.
            DBUS_SYSTEM_BUS_ADDRESS=self.system_bus or f"unix:path={self.directory}/no-system-bus",
            # The build's own icons (build/share), as an installed app finds them in /usr/share.
            XDG_DATA_DIRS=f"{Path(self.app).resolve().parent / 'share'}:/usr/local/share:/usr/share",
        )
        return env

    def spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, **{"env": self.env, **kwargs})
        self.processes.append(process)
        return process

    def _start(self):
        display = self._start_xvfb()
        self.env = self.base_env()
        self.env.update(DISPLAY=display, GDK_BACKEND="x11")
        self.env.update(self.extra_env)
        self._start_window_manager()
        self.spawn(["xcompmgr"], stderr=subprocess.DEVNULL)
        if self.with_watcher:
            self._start_watcher()
        self._start_app()

    def _start_window_manager(self):
        """Openbox, started once more if it ends or has not taken the screen within 45 s: now
        and then it did not come up in 90 s on an otherwise quiet machine. Its output is kept in
        the session's folder, for whoever reads a failed run."""
        with open(self.directory / "openbox.log", "ab") as log:
            for _ in range(2):
                openbox = self.spawn(["openbox", "--sm-disable"], stdout=log, stderr=log)
                running = poll(self._window_manager_running,
                               lambda up: up or openbox.poll() is not None, 45)
                if running:
                    return
                openbox.kill()
                openbox.wait()
        raise TimeoutError(f"openbox did not take the screen; see {self.directory}/openbox.log")

    def _start_app(self):
        if self.start_app:
            with open(self.stderr_path, "wb") as stderr:
                self.app_process = self.spawn([str(self.app), *self.app_args],
                                              stdout=subprocess.DEVNULL, stderr=stderr)

    def _start_watcher(self):
        watcher = self.spawn([PYTHON, str(WATCHER)], stdout=subprocess.PIPE, text=True)
        if watcher.stdout.readline().strip() != "ready":
            raise RuntimeError("the StatusNotifierWatcher did not start")

    def app_running(self):
        return self.app_process.poll() is None

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                     "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return f":{number}"

    def _window_manager_running(self):
        result = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return "window id" in result.stdout

    def run(self, argv, check=True):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, check=check)

    def stop(self):
        # It ends first, and fully: an app still holding the application id on the session bus
        # would take the next session's launch for a second one.
        if self.driven_app_pid and process_running(self.driven_app_pid):
            os.kill(self.driven_app_pid, signal.SIGTERM)
            wait_until(lambda: not process_running(self.driven_app_pid), 30, "the app to end")
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    # The app quits on SIGTERM; a sanitizer build checks for leaks before it ends.
                    process.wait(timeout=30 if process is self.app_process else 5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdout:
                process.stdout.close()
        self.processes.clear()

    # The app's standard error.
    def stderr_lines(self):
        if not self.stderr_path.exists():
            return []
        return self.stderr_path.read_text(errors="replace").splitlines()

    def wait_for_stderr(self, pattern, timeout=30):
        """The first line of the app's standard error that matches `pattern` (a regex)."""
        regex = re.compile(pattern)

        def matching():
            return next((line for line in self.stderr_lines() if regex.search(line)), None)

        return wait_until(matching, timeout, f"a line matching {pattern!r} on the app's stderr")
