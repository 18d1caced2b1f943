"""A small W3C WebDriver client for WebKitWebDriver, for the desktop and end-to-end tests: enough
to start the app (a test build that allows automation), switch between its windows, run script in
their pages and press their elements."""
import base64
import json
import os
import socket
import subprocess
import urllib.error
import urllib.request
from pathlib import Path

from desktop_session import child_pids, wait_until

DRIVER = "/usr/bin/WebKitWebDriver"
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(RuntimeError):
    def __init__(self, error, message):
        super().__init__(f"{error}: {message}")
        self.error = error


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Driver:
    """WebKitWebDriver, started here and stopped by its own process handle. With `target` (the
    address of an app started with WEBKIT_INSPECTOR_SERVER) it attaches its sessions to that app
    instead of starting one per session."""

    def __init__(self, env, stderr, spawn=subprocess.Popen, target=None):
        self.port = free_port()
        argv = [DRIVER, f"--port={self.port}"] + ([f"--target={target}"] if target else [])
        self.process = spawn(argv, env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        self.url = f"http://127.0.0.1:{self.port}"
        wait_until(self._ready, 20, "WebKitWebDriver to listen", interval=0.05)

    def _ready(self):
        if self.process.poll() is not None:
            raise RuntimeError("WebKitWebDriver ended before it listened")
        try:
            with urllib.request.urlopen(self.url + "/status", timeout=1) as reply:
                return json.load(reply)["value"]["ready"]
        except (OSError, ValueError, KeyError):
            return False

    def new_session(self, binary, args=(), timeout=120):
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(binary), "args": list(args)}}}}
        value = request(self.url + "/session", "POST", capabilities, timeout)
        return Session(self.url + "/session/" + value["sessionId"])

    def app_pid(self, binary):
        """The process of `binary` that this driver started."""
        program = str(Path(binary).resolve())
        return next(pid for pid in child_pids(self.process.pid)
                    if os.readlink(f"/proc/{pid}/exe") == program)


def drive_app(desktop, args=()):
    """Starts the app of `desktop` (a DesktopSession) under a WebKitWebDriver of its own; returns
    the session, in the main window's page. The driver hands its standard error to the app."""
    with open(desktop.stderr_path, "wb") as stderr:
        driver = Driver(desktop.env, stderr, spawn=desktop.spawn)
    session = driver.new_session(desktop.app, args)
    desktop.driven_app_pid = driver.app_pid(desktop.app)
    return session


def request(url, method="GET", body=None, timeout=30):
    data = None if body is None else json.dumps(body).encode()
    call = urllib.request.Request(url, data=data, method=method,
                                  headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(call, timeout=timeout) as reply:
            return json.load(reply)["value"]
    except urllib.error.HTTPError as failure:
        try:
            value = json.load(failure)["value"]
        except ValueError:
            raise WebDriverError("http", f"{failure.code} from {method} {url}") from None
        raise WebDriverError(value.get("error"), value.get("message")) from None


class Session:
    def __init__(self, url):
        self.url = url

    def _call(self, method, path, body=None, timeout=60):
        return request(self.url + path, method, body, timeout)

    def handles(self):
        return self._call("GET", "/window/handles")

    def switch_to(self, handle):
        self._call("POST", "/window", {"handle": handle})

    def close_window(self):
        return self._call("DELETE", "/window")

    def execute(self, script, *args):
        """Runs `script` as a function body in the current window's page; returns its value."""
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        """As `execute`, but the script finishes by calling its last argument with the result."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)},
                          timeout=timeout + 5)

    def set_script_timeout(self, seconds):
        self._call("POST", "/timeouts", {"script": int(seconds * 1000)})

    def find(self, css):
        return self._call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT_KEY]

    def find_all(self, css):
        found = self._call("POST", "/elements", {"using": "css selector", "value": css})
        return [element[ELEMENT_KEY] for element in found]

    def click(self, element):
        self._call("POST", f"/element/{element}/click", {})

    def hover(self, element):
        """Moves the pointer to the middle of `element`."""
        move = {"type": "pointerMove", "duration": 0, "origin": {ELEMENT_KEY: element},
                "x": 0, "y": 0}
        self._call("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": [move]}]})

    def text(self, element):
        return self._call("GET", f"/element/{element}/text")

    def attribute(self, element, name):
        return self._call("GET", f"/element/{element}/attribute/{name}")

    def screenshot_png(self):
        return base64.b64decode(self._call("GET", "/screenshot"))

    def delete(self):
        try:
            self._call("DELETE", "", timeout=15)
        except (OSError, WebDriverError):
            pass  # the browser may already be gone
