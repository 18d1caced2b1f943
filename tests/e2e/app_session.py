"""The real app on a throw-away desktop, started and driven by WebKitWebDriver.

The desktop (Xvfb, openbox, xcompmgr, a StatusNotifierWatcher) comes from the desktop tests'
DesktopSession; the app is started by the driver, so its three windows are browsing contexts that
tests switch between by label. Run inside dbus-run-session and with-private-bus, so the session
bus, the simulated BlueZ and everything they carry end with the test.
"""
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))

from desktop_session import DesktopSession, process_running, wait_until  # noqa: E402
from webdriver import Driver, WebDriverError, drive_app, free_port  # noqa: E402

# The windows made at start; the style editor is made when it is first shown.
START_LABELS = ("main", "floating")

# Every event a page can receive, recorded in arrival order in window.__e2e.
RECORDED_EVENTS = ["ble://connection-state", "ble://heart-rate", "ble://error",
                   "tray://visibility", "floating://visibility", "floating://settings"]
RECORDER = """
if (!window.__e2e) {
  window.__e2e = [];
  for (const name of arguments[0])
    window.__QUELLMORA__.listen(name, (payload) => window.__e2e.push({name, payload}));
}
return window.__e2e.length;
"""


class AppSession(DesktopSession):
    def __init__(self, app, artifacts, recorded_events=RECORDED_EVENTS, attachable=False,
                 **desktop):
        """`desktop` goes to DesktopSession: the app's arguments (`app_args`), `extra_env`.
        An `attachable` app is started here rather than by the driver, which attaches to it, so a
        new session can attach again after the driver dropped one (it does when a page's web
        process dies)."""
        super().__init__(app, **desktop)
        self.artifacts = Path(artifacts)
        self.recorded_events = recorded_events
        self.attachable = attachable
        self.handles = {}
        self.current = None
        self.session = None
        self.app_pid = None

    def _start_app(self):
        # The desktop's environment points the system bus nowhere; the app needs the simulator's.
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = os.environ["DBUS_SYSTEM_BUS_ADDRESS"]
        if self.attachable:
            self._start_attachable_app()
            return
        self.session = drive_app(self, self.app_args)
        self.session.set_script_timeout(30)
        self.app_pid = self.driven_app_pid
        self._find_windows()

    def _start_attachable_app(self):
        target = f"127.0.0.1:{free_port()}"
        with open(self.stderr_path, "wb") as stderr:
            app = self.spawn([str(self.app), *self.app_args], stdout=subprocess.DEVNULL,
                             stderr=stderr, env=dict(self.env, WEBKIT_INSPECTOR_SERVER=target))
            self.driver = Driver(self.env, stderr, spawn=self.spawn, target=target)
        self.app_pid = app.pid
        self.attach()

    def attach(self):
        """A new session on the running app (attachable sessions only), with its windows found
        again and their events recorded from now on."""
        def attached():
            try:
                return self.driver.new_session(self.app, self.app_args)
            except (OSError, WebDriverError):
                return None  # the app's inspector server is not listening yet

        self.session = wait_until(attached, 60, "a session on the app", interval=0.2)
        self.session.set_script_timeout(30)
        self.handles = {}
        self._find_windows()

    def _find_windows(self, wanted=START_LABELS):
        def all_labelled():
            for handle in self.session.handles():
                if handle not in self.handles.values():
                    self.session.switch_to(handle)
                    label = self.session.execute(
                        "return window.__QUELLMORA__ ? window.__QUELLMORA__.windowLabel : null")
                    if label:
                        self.handles[label] = handle
                        self.session.execute(RECORDER, self.recorded_events)
            self.current = None
            return set(wanted) <= set(self.handles)

        wait_until(all_labelled, 30, "the pages of " + ", ".join(wanted))

    def stop(self):
        if self.session:
            if self.app_running():  # a driver whose app quit has no session to end
                self.session.delete()
            self.session = None
        if self.app_pid and self.app_running():
            os.kill(self.app_pid, 15)
            wait_until(lambda: not self.app_running(), 30, "the app to end")
        super().stop()

    def app_running(self):
        return process_running(self.app_pid)

    # Pages.
    def _enter(self, label):
        if label not in self.handles:
            self._find_windows((label,))  # made since, like the style editor on first show
        if self.current != label:
            self.session.switch_to(self.handles[label])
            self.current = label

    def js(self, label, script, *args):
        """Runs `script` (a function body) in the page of window `label`."""
        self._enter(label)
        return self.session.execute(script, *args)

    def js_async(self, label, script, *args):
        """As `js`, for a script that ends by calling its last argument with the result."""
        self._enter(label)
        return self.session.execute_async(script, *args)

    def wait_js(self, label, script, what, *args, timeout=15):
        """The first truthy value of `script` in window `label`."""
        return wait_until(lambda: self.js(label, script, *args), timeout, what, interval=0.05)

    def click(self, label, css):
        self._enter(label)
        self.session.click(self.session.find(css))

    def press(self, label, css):
        """Clicks from the page's side: for buttons that hide their own window, where the driver
        would wait for the pointer events of a window that is no longer on screen."""
        self.js(label, "document.querySelector(arguments[0]).click();", css)

    def hover(self, label, css):
        self._enter(label)
        self.session.hover(self.session.find(css))

    def text(self, label, css):
        return self.js(label, "const e = document.querySelector(arguments[0]);"
                              "return e ? e.textContent : null;", css)

    def events(self, label, name=None, since=0):
        recorded = self.js(label, "return window.__e2e.slice(arguments[0]);", since)
        return [event for event in recorded if name is None or event["name"] == name]

    def event_count(self, label):
        return self.js(label, "return window.__e2e.length;")

    def wait_event(self, label, name, what, since=0, where=lambda payload: True, timeout=15):
        def found():
            return next((event["payload"] for event in self.events(label, name, since)
                         if where(event["payload"])), None)

        return wait_until(found, timeout, what, interval=0.05)

    def forget_window(self, label):
        self.handles.pop(label, None)
        if self.current == label:
            self.current = None

    def save_screenshot(self, label, name):
        """The page of window `label` as shown, if it is on screen."""
        try:
            if self.js(label, "return document.visibilityState;") != "visible":
                return
            self.artifacts.mkdir(parents=True, exist_ok=True)
            (self.artifacts / f"{name}.png").write_bytes(self.session.screenshot_png())
        except (OSError, WebDriverError):
            pass
