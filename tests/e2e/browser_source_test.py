#!/usr/bin/python3
"""The browser source end to end: the real app against the simulated sensor, "浏览器源" switched on
in the settings panel, the address opened in Debian's Chromium as OBS would, which then shows the
same number as the panel item and follows a style change made in the style editor.

Usage: browser_source_test.py APP ARTIFACTS_DIR
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import json
import queue
import subprocess
import sys
import threading
import unittest
from pathlib import Path


from app_session import AppSession, wait_until
from browser_source_setting import switch_on_browser_source
from panel_item import wait_for_panel_item
from simulator import QUELLMORA_HR, Simulator

APP, ARTIFACTS = sys.argv[1], sys.argv[2]
HERE = Path(__file__).resolve().parent


class ChromiumSource:
    """The address in headless Chromium; remembers the card as last reported."""

    def __init__(self, url):
        self.process = subprocess.Popen(["node", str(HERE / "chromium_source.mjs"), url],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.card = {}
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(json.loads(line))

    def latest(self):
        while not self.lines.empty():
            self.card.update(self.lines.get())
        return self.card

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


class BrowserSource(unittest.TestCase):
    def setUp(self):
        self.app = AppSession(APP, Path(ARTIFACTS) / "e2e").start_for(self.addCleanup)
        self.sim = Simulator()
        self.item = wait_for_panel_item()

    def connect(self):
        if not self.app.js("main", "return !!document.querySelector('.scan-button.stop');"):
            self.app.click("main", ".scan-button")
        device = wait_until(lambda: self.app.js("main", """
            const row = [...document.querySelectorAll('.device-row')].find(
              (r) => r.querySelector('.device-name').textContent === 'Quellmora HR');
            return row && row.dataset.deviceId;"""), 15, "Quellmora HR in the list")
        self.app.click("main", f'.device-row[data-device-id="{device}"] .connect-button')
        self.app.wait_js("main", "return !!document.querySelector('.monitor-panel');",
                         "the live panel")

    def label(self):
        return str(self.item.property("XAyatanaLabel"))

    def test_chromium_shows_the_panel_items_number_and_follows_the_style(self):
        self.connect()
        address = switch_on_browser_source(self.app) + "/overlay"
        source = ChromiumSource(address)
        self.addCleanup(source.stop)
        wait_until(lambda: source.latest().get("status") == 200, 60, "the page in Chromium")

        self.sim.set_rate(QUELLMORA_HR, 0)
        for bpm in (97, 134):
            self.sim.send_bpm(QUELLMORA_HR, bpm)
            wait_until(lambda: self.label() == f"♥ {bpm}", 15, f"♥ {bpm} on the panel")
            wait_until(lambda: source.latest().get("number") == str(bpm), 15,
                       f"{bpm} in Chromium")
            self.assertEqual(self.label(), f"♥ {source.latest()['number']}")
            self.assertEqual(source.latest()["live"], "true")

        # A style change in the editor restyles the browser source.
        before = source.latest()["template"]
        self.app.click("main", '[aria-label="显示悬浮框"]')
        self.app.click("main", ".settings-row-controls .pill-button")
        wait_until(lambda: self.app.js("floating-settings",
                                       "return !!document.querySelector('.fs-preset');"),
                   15, "the style editor")
        self.app.click("floating-settings", '.fs-preset[aria-pressed="false"]')
        wait_until(lambda: source.latest().get("template") not in (None, before), 15,
                   "the browser source restyled")

        # The link ends: the source waits like the overlay.
        self.sim.drop_link(QUELLMORA_HR)
        wait_until(lambda: source.latest().get("number") == "--", 15, "-- in Chromium")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
