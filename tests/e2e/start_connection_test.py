#!/usr/bin/python3
"""The app coming back to the user's sensor by itself: a start with a remembered sensor goes live
with no click (also with the main window hidden, which shows it all once opened), a disconnect by
hand makes the next start stay idle, --connect picks a sensor by name, a remembered sensor that
is absent ends in a message while the scan button keeps working, and with "持续重连" on the
search goes on slowly until the sensor comes back. Every start gets the settings folder of its
scenario.

Usage: start_connection_test.py APP ARTIFACTS_DIR
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import json
import re
import sys
import tempfile
import time
import unittest
import uuid
from pathlib import Path


from app_session import AppSession, wait_until
from panel_item import wait_for_panel_item
from simulator import PULSE_STRAP, QUELLMORA_HR, Simulator

APP, ARTIFACTS = sys.argv[1], sys.argv[2]
SETTINGS = Path("quellmora-desktop") / "settings.json"
IS_LIVE = "return !!document.querySelector('.monitor-panel');"
SCAN_BUTTON = "return document.querySelector('.scan-button')?.textContent;"
# The identifiers the app gives the simulator's sensors: name-based UUIDs of adapter and address.
ID_SPACE = uuid.UUID("08a15dbc-29e3-41f2-92b1-59592a3467c9")
ADAPTER = "00:1A:7D:DA:71:13"


def sensor_id(address):
    return str(uuid.uuid5(ID_SPACE, f"{ADAPTER}/{address}"))


class StartConnection(unittest.TestCase):
    def setUp(self):
        self.config = Path(tempfile.mkdtemp(prefix="start-connection-"))
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            session.stop()

    def start(self, *app_args):
        session = AppSession(APP, Path(ARTIFACTS) / "e2e", app_args=app_args,
                             extra_env={"XDG_CONFIG_HOME": str(self.config)})
        self.sessions.append(session)
        session.__enter__()
        return session

    def quit(self, session):
        session.stop()
        self.sessions.remove(session)

    def remember(self, sensor_id, name, keep_trying=False):
        (self.config / SETTINGS).parent.mkdir(parents=True, exist_ok=True)
        (self.config / SETTINGS).write_text(json.dumps(
            {"startConnection": {"autoConnect": True, "keepTrying": keep_trying,
                                 "sensor": {"id": sensor_id, "name": name}}}))

    def remembered(self):
        try:
            section = json.loads((self.config / SETTINGS).read_text())["startConnection"]
        except (FileNotFoundError, KeyError):
            return None
        return section["sensor"]

    def live_sensor(self, session):
        """The name the live panel shows, once the main view is live."""
        session.wait_js("main", IS_LIVE, "the live panel", timeout=60)
        return session.wait_js("main", "return document.querySelector('.monitor-panel .readout-device')"
                                       "?.textContent;", "the live sensor's name")

    def test_remembered_sensor_hidden_start_then_disconnect_by_hand(self):
        self.remember(sensor_id(QUELLMORA_HR), "Quellmora HR")
        session = self.start("--hidden")
        # What the hidden start is for: live on the panel without anyone opening the main window.
        item = wait_for_panel_item()
        wait_until(lambda: re.fullmatch(r"♥ \d+", str(item.property("XAyatanaLabel"))), 60,
                   "a heart rate on the panel")
        self.assertEqual(session.js("main", "return document.visibilityState;"), "hidden")
        self.assertEqual(self.remembered(), {"id": sensor_id(QUELLMORA_HR), "name": "Quellmora HR"})

        # Opened from the panel, the main window shows at once what came while it was hidden.
        item.click("显示主界面")
        session.wait_js("main", "return document.visibilityState === 'visible';", "the main page shown")
        self.assertEqual(self.live_sensor(session), "Quellmora HR")
        session.wait_js("main", "return /^\\d+$/.test(document.querySelector('.bpm-figure')"
                                "?.textContent ?? '');", "a number in the main view")
        session.click("main", '[aria-label="显示心率悬浮窗"]')
        session.wait_js("floating", "return document.querySelector('.floating-status-text')?.textContent"
                                    " === 'LIVE' && /^\\d+$/.test(document.querySelector('.floating-number')"
                                    "?.textContent ?? '');", "LIVE and a number in the overlay")

        session.click("main", ".disconnect-button")
        session.wait_js("main", "return !!document.querySelector('.disconnect-popover .danger');",
                        "the confirmation")
        session.click("main", ".disconnect-popover .danger")
        session.wait_js("main", "return !document.querySelector('.monitor-panel');", "the idle view")
        wait_until(lambda: self.remembered() is None, 10, "the sensor to be forgotten")
        self.quit(session)

        session = self.start()
        session.wait_js("main", SCAN_BUTTON, "the scan card")
        time.sleep(3)  # longer than a connect to a sensor in range takes
        self.assertFalse(session.js("main", IS_LIVE))
        states = session.events("main", "ble://connection-state")
        self.assertNotIn("Connecting", {s["payload"].get("state") for s in states})
        self.assertEqual(session.js("main", SCAN_BUTTON), "查找附近的蓝牙设备")
        self.assertIsNone(self.remembered())

    def test_connect_option_names_the_second_sensor(self):
        self.remember(sensor_id(QUELLMORA_HR), "Quellmora HR")
        session = self.start("--connect", "Pulse Strap")
        self.assertEqual(self.live_sensor(session), "Pulse Strap")
        states = session.events("main", "ble://connection-state")
        self.assertNotIn(sensor_id(QUELLMORA_HR), {s["payload"].get("device_id") for s in states})
        # Live on it: it is the sensor of the next start.
        wait_until(lambda: self.remembered() == {"id": sensor_id(PULSE_STRAP), "name": "Pulse Strap"},
                   10, "Pulse Strap remembered")

    def test_absent_remembered_sensor_ends_in_a_message_and_scanning_works(self):
        self.remember(sensor_id("C0:FF:EE:00:00:77"), "Gone Strap")
        session = self.start()
        status = session.wait_js("main", "return document.querySelector('.scan-status')?.textContent;",
                                 "the search in the scan card")
        self.assertTrue(status.startswith("正在连接上次的设备「Gone Strap」…"), status)
        self.assertEqual(session.js("main", SCAN_BUTTON), "停止")
        # Twelve attempts, each a connect, a four-second search and a 2.5 s pause.
        failure = session.wait_js("main", "return document.querySelector('.scan-failure')?.textContent;",
                                  "the message that it was not found", timeout=150)
        self.assertIn("没有找到「Gone Strap」", failure)
        self.assertFalse(session.js("main", IS_LIVE))

        session.click("main", ".scan-button")
        names = session.wait_js("main", """
            const names = [...document.querySelectorAll('.device-row .device-name')]
              .map((name) => name.textContent);
            return names.length >= 2 && names;""", "the sensors in the list", timeout=20)
        self.assertIn("Quellmora HR", names)
        # Not found is not forgotten: the sensor may be back at the next start.
        self.assertEqual(self.remembered(), {"id": sensor_id("C0:FF:EE:00:00:77"), "name": "Gone Strap"})

    def test_keep_trying_finds_a_sensor_that_comes_back_after_the_give_up(self):
        late = "C0:FF:EE:00:00:78"
        self.remember(sensor_id(late), "Late Strap", keep_trying=True)
        session = self.start()
        # Twelve quick attempts first, as in the absent case above.
        status = session.wait_js("main", "const text = document.querySelector('.scan-status')?.textContent;"
                                         "return text?.startsWith('持续重连中') && text;",
                                 "the slow search in the scan card", timeout=200)
        self.assertEqual(status, "持续重连中：每 30 秒查找「Late Strap」（剩余 60 分钟）")
        self.assertEqual(session.js("main", SCAN_BUTTON), "停止")

        sim = Simulator()
        sim.add_sensor(Name="Late Strap", Address=late)
        self.addCleanup(sim.control.RemoveSensor, late)
        # The next search, at most 30 s later, finds it and connects.
        session.wait_js("main", IS_LIVE, "the live panel", timeout=150)
        self.assertEqual(self.live_sensor(session), "Late Strap")
        self.assertEqual(self.remembered(), {"id": sensor_id(late), "name": "Late Strap"})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
