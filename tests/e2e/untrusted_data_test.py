#!/usr/bin/python3
"""The whole app against what strangers send: a sensor whose name and device information carry
terminal escapes and fill the radio's 248 bytes, and the web process of every window ending while
a sensor streams.

Usage: untrusted_data_test.py APP ARTIFACTS_DIR
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import os
import signal
import sys
import unittest
from pathlib import Path


from app_session import AppSession, wait_until
from desktop_session import child_pids
from panel_item import wait_for_panel_item
from simulator import QUELLMORA_HR, Simulator
from webdriver import WebDriverError

APP, ARTIFACTS = sys.argv[1], sys.argv[2]
ESCAPES = "\x1b]0;owned\x07\x1b[2J\r\n"
LONG_NAME = ESCAPES + "心" * ((248 - len(ESCAPES)) // 3)  # 248 bytes of UTF-8, as BlueZ allows
ROGUE = "C0:FF:EE:00:00:66"


def web_process(app_pid):
    for pid in child_pids(app_pid):
        try:
            if Path(os.readlink(f"/proc/{pid}/exe")).name == "WebKitWebProcess":
                return pid
        except FileNotFoundError:
            pass
    return None


class UntrustedData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator()
        cls.sim.add_sensor(Name=LONG_NAME, Address=ROGUE, RSSI=-50,
                           Manufacturer=ESCAPES + "M" * 200, Model="<b>QM</b>")
        # Attachable: the driver drops its session when the web process dies, and the test reads
        # the pages again through a new one.
        cls.app = AppSession(APP, Path(ARTIFACTS) / "e2e-untrusted",
                             attachable=True).start_for(cls.addClassCleanup)
        cls.item = wait_for_panel_item()

    def rows(self):
        return self.app.js("main", """
            return [...document.querySelectorAll('.device-row')].map((row) => ({
              id: row.dataset.deviceId, name: row.querySelector('.device-name').textContent,
              width: row.getBoundingClientRect().width,
              fits: row.scrollWidth <= row.clientWidth}));""")

    def stderr(self):
        return Path(self.app.stderr_path).read_bytes()

    def test_1_a_name_with_escapes_and_248_bytes_stays_text_in_its_row(self):
        self.app.click("main", ".scan-button")
        rows = wait_until(lambda: len(self.rows()) >= 3 and self.rows(), 20, "three sensors")
        rogue = next(row for row in rows if row["name"].startswith("]0;owned"))
        self.assertLessEqual(len(rogue["name"]), 40)
        self.assertNotRegex(rogue["name"], "[\x00-\x1f\x7f-\x9f]")
        self.assertTrue(all(row["fits"] for row in rows), rows)
        self.assertEqual(len({round(row["width"]) for row in rows}), 1, rows)
        # Whatever the page logs of it, no escape reaches the terminal raw.
        self.app.js("main", "window.__QUELLMORA__.invoke('frontend_debug_log', {message: arguments[0]});",
                    "device " + LONG_NAME)
        wait_until(lambda: b"[frontend-debug] device \\x1b]0;owned\\x07" in self.stderr(), 10,
                   "the escaped log line")
        self.assertNotIn(b"\x1b", self.stderr())

    def test_2_pages_come_back_live_after_the_web_process_is_killed(self):
        if not self.app.js("main", "return !!document.querySelector('.monitor-panel');"):
            rows = {row["name"]: row["id"] for row in self.rows()}
            self.app.click("main", f'.device-row[data-device-id="{rows["Quellmora HR"]}"] '
                                   '.connect-button')
            self.app.wait_js("main", "return !!document.querySelector('.monitor-panel');",
                             "the live panel")
        self.app.press("main", '[aria-label="显示心率悬浮窗"]')
        self.sim.set_rate(QUELLMORA_HR, 0)
        self.sim.send_bpm(QUELLMORA_HR, 91)
        self.wait_live(91)

        self.sim.set_rate(QUELLMORA_HR, 2)  # the sensor streams on through the crash
        crashed = web_process(self.app.app_pid)
        os.kill(crashed, signal.SIGKILL)
        wait_until(lambda: web_process(self.app.app_pid) not in (None, crashed), 20,
                   "the pages reloaded in a new web process")
        wait_until(self.session_dropped, 20, "the driver to drop the session of the dead pages")
        self.app.attach()
        self.app.wait_js("main", "return !!document.querySelector('.monitor-panel');",
                         "the live panel again", timeout=30)
        self.sim.set_rate(QUELLMORA_HR, 0)
        self.sim.send_bpm(QUELLMORA_HR, 123)
        self.wait_live(123, timeout=30)
        self.assertEqual(str(self.item.property("XAyatanaLabel")), "♥ 123")

    def session_dropped(self):
        try:
            self.app.session.handles()
            return False
        except WebDriverError as error:
            return error.error == "invalid session id"

    def wait_live(self, bpm, timeout=15):
        self.app.wait_js("main", "return document.querySelector('.bpm-figure')?.textContent"
                                 " === arguments[0];", f"{bpm} in the main view", str(bpm),
                         timeout=timeout)
        self.app.wait_js("floating", "return document.querySelector('.floating-number')"
                                     "?.textContent === arguments[0];",
                         f"{bpm} in the overlay", str(bpm), timeout=timeout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
