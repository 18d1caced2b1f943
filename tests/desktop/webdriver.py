"""Just enough of the W3C WebDriver protocol to run scripts in the app's page: WebKitWebDriver
starts the program (a test build that allows automation) and hands us its main window's page."""
import json
import os
import socket
import subprocess
import urllib.error
import urllib.request

from pathlib import Path

from desktop_session import child_pids, wait_until


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDriverError(RuntimeError):
    pass


class WebDriver:
    def __init__(self, session, stderr):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.session_id = None
        self.desktop = session
        self.process = session.spawn(["WebKitWebDriver", f"--port={self.port}"],
                                     stdout=subprocess.DEVNULL, stderr=stderr)
        wait_until(self._answers, 20, "WebKitWebDriver to listen")

    def _answers(self):
        try:
            self._request("GET", "/status")
            return True
        except (OSError, WebDriverError):
            return False

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.read().decode(errors='replace')}")

    def start_app(self, binary):
        """Starts the program under the driver; its environment is the driver's."""
        options = {"binary": str(binary), "args": []}
        value = self._request("POST", "/session", {
            "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}}, timeout=120)
        self.session_id = value["sessionId"]
        program = str(Path(binary).resolve())
        self.desktop.driven_app_pid = next(pid for pid in child_pids(self.process.pid)
                                           if os.readlink(f"/proc/{pid}/exe") == program)

    def run_async(self, script, *args, timeout=30):
        """Runs `script` (the body of an async function whose last argument is its callback)."""
        path = f"/session/{self.session_id}/execute/async"
        return self._request("POST", path, {"script": script, "args": list(args)},
                             timeout=timeout + 10)

    def window_handles(self):
        return self._request("GET", f"/session/{self.session_id}/window/handles")

    def switch_to_window(self, handle):
        self._request("POST", f"/session/{self.session_id}/window", {"handle": handle})

    def run(self, script, *args):
        return self._request("POST", f"/session/{self.session_id}/execute/sync",
                             {"script": script, "args": list(args)})
