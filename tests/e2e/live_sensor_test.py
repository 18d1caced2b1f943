#!/usr/bin/python3
"""The whole app against the simulated sensors, as a user drives it: scan, connect, the value in
the main view, the overlay and the panel item, link loss and reconnection, manual disconnect, the
overlay and panel switches, closing the main window (it hides; reconnection goes on), showing it
again from the panel, a strap's beats in the variability tile, the beat line and the browser
source's API, a strap taken off the skin, and quitting from the panel. One app start serves every
scenario; each scenario first brings the app to the state it needs, and quitting comes last.

Usage: live_sensor_test.py APP ARTIFACTS_DIR
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import json
import re
import sys
import time
import unittest
import urllib.request
from pathlib import Path


from app_session import AppSession, wait_until
from browser_source_setting import switch_on_browser_source
from panel_item import ItemSignals, wait_for_panel_item
from simulator import QUELLMORA_HR, Simulator
from x11_windows import find_windows, window_info

APP, ARTIFACTS = sys.argv[1], sys.argv[2]
STATE = "ble://connection-state"
CONNECT_STEPS = ["停止扫描", "建立连接", "发现服务", "订阅心率"]
OVERLAY_SWITCH = '[aria-label="显示心率悬浮窗"]'
TRAY_SWITCH = '[aria-label="显示菜单栏心率"]'
# What runs in a page: Web Animations, CSS animations and transitions, each with the element it moves.
RUNNING = """
return document.getAnimations().filter((a) => a.playState === 'running').map((a) =>
  `${a.constructor.name} ${a.effect?.target?.getAttribute('class') ?? ''}`);"""
# The live dot's breath is a few poses a second set by a timer: true once it has shown three.
BREATHING = """
const poses = (window.__dotPoses ??= new Set());
poses.add(document.querySelector('.live-dot').style.transform);
return poses.size >= 3;"""
# Every text that a busy connect button shows, in order, however briefly.
PROGRESS_RECORDER = """
window.__progress = [];
new MutationObserver(() => {
  const shown = document.querySelector('.connect-button.busy')?.textContent;
  if (shown && shown !== window.__progress.at(-1)) window.__progress.push(shown);
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""

# A strap that sends every beat: 375, 406.25, 375 and 343.75 ms in a loop (in 1/1024 s below),
# fast so that the 30 beats a figure needs come within about 11 s.
# Its successive differences, the loop's last beat to its first included, are +31.25, -31.25,
# -31.25 and +31.25 ms: each squared is 976.5625 ms², so RMSSD = sqrt(976.5625) = 31.25 ms over
# any run of its beats, wherever the window starts.
BEAT_STRAP = {"Name": "Beat Strap", "Address": "C0:FF:EE:00:00:31", "RSSI": -50,
              "RRSeries": [384, 416, 384, 352]}
BEAT_STRAP_RMSSD_MS = 31.25
BEAT_STRAP_RR_MS = {375, 406, 344}  # rounded to whole ms, as the API and the beat line show them
# The variability tile's value, found by its label.
HRV_TILE = """
const cell = [...document.querySelectorAll('.metric-cell')].find(
  (c) => c.querySelector('.metric-label')?.textContent === '心率变异性 RMSSD');
return cell ? cell.querySelector('.metric-value').textContent : null;"""
# The overlay's card: "worn live status", the status as shown when the style shows it.
OVERLAY_STATE = """
const card = document.querySelector('.floating-card');
const status = card.querySelector('.floating-status-text');
return `${card.dataset.worn} ${card.dataset.live} ${status ? status.textContent : '-'}`;"""
# The API on 127.0.0.1, never through a proxy the environment may name.
LOCAL = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def mapped(session, title):
    return any(window_info(session, w)["mapped"] for w in find_windows(session, title))


class LiveSensor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = AppSession(APP, Path(ARTIFACTS) / "e2e").start_for(cls.addClassCleanup)
        cls.sim = Simulator()
        cls.item = wait_for_panel_item()
        cls.sensor = QUELLMORA_HR  # the address the app is connected to, once it is
        visible = cls.app.run(["xdotool", "search", "--onlyvisible", "--classname",
                               "quellmora-desktop"]).stdout.split()
        cls.main_window = int(visible[0])

    def run(self, result=None):
        """Keeps what the pages showed when a scenario failed, for whoever reads the CI run."""
        failed_before = len(result.failures) + len(result.errors) if result else 0
        outcome = super().run(result)
        if result and len(result.failures) + len(result.errors) > failed_before:
            for label in list(self.app.handles):
                self.app.save_screenshot(label, f"{self._testMethodName}-{label}")
        return outcome

    # What the user sees.
    def label(self):
        return str(self.item.property("XAyatanaLabel"))

    def is_live(self):
        return self.app.js("main", "return !!document.querySelector('.monitor-panel');")

    def switch_checked(self, css):
        return self.app.js("main", "return document.querySelector(arguments[0])"
                                   ".getAttribute('aria-checked');", css)

    def device_rows(self):
        return self.app.js("main", """
            return [...document.querySelectorAll('.device-row')].map((row) =>
              [row.querySelector('.device-name').textContent, row.dataset.deviceId]);""")

    def shown(self, label):
        return self.app.js(label, "return document.visibilityState === 'visible';")

    def wait_figure(self, label, bpm, timeout=15):
        css = ".bpm-figure" if label == "main" else ".floating-number"
        self.app.wait_js(label, "return document.querySelector(arguments[0])?.textContent"
                                " === arguments[1];", f"{bpm} in {label}", css, str(bpm),
                         timeout=timeout)

    def wait_everywhere(self, bpm, timeout=15):
        """The value in the main view and the overlay where they are on screen (a hidden page
        draws nothing), and in the panel item's label."""
        for label in ("main", "floating"):
            if label in self.app.handles and self.shown(label):
                self.wait_figure(label, bpm, timeout)
        wait_until(lambda: self.label() == f"♥ {bpm}", timeout, f"♥ {bpm} on the panel")

    def ensure_overlay_shown(self):
        if self.switch_checked(OVERLAY_SWITCH) != "true":
            self.app.click("main", OVERLAY_SWITCH)
        wait_until(lambda: mapped(self.app, "心率"), 10, "the overlay on screen")

    def send(self, bpm):
        """One measurement from the connected sensor, with the periodic ones stopped."""
        self.sim.set_rate(self.sensor, 0)
        self.sim.send_bpm(self.sensor, bpm)

    # Getting to a state.
    def scan(self):
        if not self.app.js("main", "return !!document.querySelector('.scan-button.stop');"):
            self.app.click("main", ".scan-button")
        return dict(wait_until(lambda: len(self.device_rows()) >= 2 and self.device_rows(), 15,
                               "two sensors in the list"))

    def connect(self, name):
        rows = self.scan()
        self.app.click("main", f'.device-row[data-device-id="{rows[name]}"] .connect-button')
        return rows[name]

    def ensure_live(self):
        if self.is_live():
            return
        self.connect("Quellmora HR")
        self.app.wait_js("main", "return !!document.querySelector('.monitor-panel');",
                         "the live panel")

    def disconnect(self):
        """The user's disconnect; returns the event count before it."""
        since = self.app.event_count("main")
        self.app.click("main", ".disconnect-button")
        self.app.click("main", ".disconnect-popover .danger")
        self.app.wait_event("main", STATE, "Disconnected without a device", since,
                            lambda s: s["state"] == "Disconnected" and s["device_id"] is None)
        return since

    def drop_link_until_subscribed_again(self, lost, what, timeout):
        """Drops the sensor's link; waits until the app has lost it and subscribed to it again."""
        since = self.app.event_count("main")
        self.sim.drop_link(self.sensor)
        self.app.wait_event("main", STATE, "Disconnected with the device", since,
                            lambda s: s["state"] == "Disconnected" and s["device_id"] == lost)
        self.app.wait_event("main", STATE, what, since,
                            lambda s: s["state"] == "Subscribed" and s["device_id"] == lost,
                            timeout=timeout)

    def connected_id(self):
        states = self.app.events("main", STATE)
        return next(e["payload"]["device_id"] for e in reversed(states)
                    if e["payload"]["state"] == "Subscribed")

    # Scenarios, in the order they run.
    def test_1_scan_connect_and_the_value_everywhere(self):
        self.app.js("main", PROGRESS_RECORDER)
        rows = self.scan()
        self.assertEqual(set(rows), {"Quellmora HR", "Pulse Strap"})  # not the desk lamp

        # A slow link keeps the progress on screen long enough to read it there.
        self.sim.set_failure(QUELLMORA_HR, "Connect", "slow", 1500)
        self.addCleanup(self.sim.set_failure, QUELLMORA_HR, "Connect", "none")
        since = self.app.event_count("main")
        self.app.click("main", f'.device-row[data-device-id="{rows["Quellmora HR"]}"] .connect-button')
        self.app.wait_js("main", "return document.querySelector('.connect-button.busy')"
                                 "?.textContent === '建立连接';", "建立连接 on the connect button")
        self.app.wait_js("main", "return !!document.querySelector('.monitor-panel');",
                         "the live panel")
        states = [e["payload"] for e in self.app.events("main", STATE, since)]
        self.assertEqual([s["message"] for s in states if s["state"] == "Connecting"],
                         CONNECT_STEPS)
        self.assertEqual(states[-1]["state"], "Subscribed")
        self.assertEqual(states[-1]["device_id"], rows["Quellmora HR"])

        self.send(123)
        self.wait_everywhere(123)
        self.assertEqual(str(self.item.property("Title")), "心率 123 bpm")
        self.app.wait_js("main", """
            const shown = Object.fromEntries([...document.querySelectorAll('.metric-cell')].map(
              (c) => [c.querySelector('.metric-label').textContent,
                      c.querySelector('.metric-value').textContent]));
            return Object.entries(arguments[0]).every(([label, value]) => shown[label] === value);""",
                         "battery, contact and device information",
                         {"电量": "87%", "佩戴": "已佩戴", "传感器": "Chest / 胸部",
                          "厂商": "Quellmora", "型号": "QM-1", "固件": "1.4.2"})
        # A panel loads the icon again on each NewIcon: one per new value, for its picture and
        # its description together.
        with ItemSignals(["XAyatanaNewLabel", "NewIcon"]) as signals:
            for bpm in (124, 125, 126):
                self.send(bpm)
                self.wait_everywhere(bpm)
        self.assertEqual(signals.counts, {"XAyatanaNewLabel": 3, "NewIcon": 3})

    def test_1b_a_transient_connect_failure_still_connects_on_the_first_click(self):
        self.ensure_live()
        self.disconnect()
        self.sim.set_failure(self.sensor, "Connect", "transient")
        self.addCleanup(self.sim.set_failure, self.sensor, "Connect", "none")
        rows = self.scan()
        since = self.app.event_count("main")
        self.app.click("main", f'.device-row[data-device-id="{rows["Quellmora HR"]}"] .connect-button')
        self.app.wait_event("main", STATE, "Subscribed after one click", since,
                            lambda s: s["state"] == "Subscribed", timeout=15)
        states = [e["payload"]["state"] for e in self.app.events("main", STATE, since)]
        self.assertNotIn("Failed", states)
        self.assertNotIn("Disconnected", states)
        self.assertIsNone(self.app.text("main", ".scan-failure span"))

    def test_2_overlay_switch_close_button_and_style(self):
        self.ensure_live()
        self.app.click("main", OVERLAY_SWITCH)
        wait_until(lambda: mapped(self.app, "心率"), 10, "the overlay on screen")
        self.assertEqual(self.switch_checked(OVERLAY_SWITCH), "true")
        self.send(97)
        self.wait_everywhere(97)

        self.app.hover("floating", ".floating-card")  # the card shows its buttons on hover
        self.app.click("floating", '[aria-label="样式设置"]')
        wait_until(lambda: mapped(self.app, "悬浮窗设置"), 10, "the style editor on screen")
        template = "return document.querySelector('.floating-card').dataset.template;"
        before = self.app.js("floating", template)
        self.app.click("floating-settings", '.fs-preset[aria-pressed="false"]')
        after = wait_until(lambda: self.app.js("floating", template) != before
                           and self.app.js("floating", template), 2, "the overlay restyled")
        self.assertNotEqual(after, before)
        self.app.press("floating-settings", ".fs-done")
        wait_until(lambda: not mapped(self.app, "悬浮窗设置"), 10, "the style editor to close")

        self.app.hover("floating", ".floating-card")
        self.app.press("floating", '[aria-label="关闭悬浮窗"]')
        wait_until(lambda: not mapped(self.app, "心率"), 10, "the overlay to hide")
        wait_until(lambda: self.switch_checked(OVERLAY_SWITCH) == "false", 10,
                   "the main window's overlay switch to turn off")

    def test_2b_a_hidden_overlay_draws_nothing_and_shows_the_latest_when_shown(self):
        self.ensure_live()
        if self.shown("floating"):
            self.app.press("floating", '[aria-label="关闭悬浮窗"]')
        self.app.wait_js("floating", "return document.visibilityState === 'hidden';",
                         "the overlay's page hidden")
        before = self.app.text("floating", ".floating-number")
        since = self.app.event_count("floating")
        bpm = 150 if before != "150" else 151
        self.send(bpm)
        self.wait_everywhere(bpm)
        # The hidden page heard the sample (its listeners ran) and drew nothing.
        self.app.wait_event("floating", "ble://heart-rate", f"{bpm} heard by the hidden overlay",
                            since, lambda sample: sample["bpm"] == bpm)
        self.assertEqual(self.app.text("floating", ".floating-number"), before)

        self.app.click("main", OVERLAY_SWITCH)
        wait_until(lambda: mapped(self.app, "心率"), 10, "the overlay on screen")
        self.wait_figure("floating", bpm, timeout=10)

    def test_3_panel_menu_hides_the_item_and_the_switch_follows(self):
        self.ensure_live()
        self.item.click("关闭菜单栏显示")
        wait_until(lambda: str(self.item.property("Status")) == "Passive", 10, "the item hidden")
        wait_until(lambda: self.switch_checked(TRAY_SWITCH) == "false", 10,
                   "the panel switch to turn off")
        self.app.click("main", TRAY_SWITCH)
        wait_until(lambda: str(self.item.property("Status")) == "Active", 10, "the item shown")
        self.assertEqual(self.switch_checked(TRAY_SWITCH), "true")

    def test_3b_a_stream_that_stops_while_linked_waits_and_recovers(self):
        self.ensure_live()
        self.ensure_overlay_shown()
        self.sim.set_rate(self.sensor, 4)
        self.addCleanup(self.sim.set_rate, self.sensor, 0)
        self.addCleanup(self.sim.set_notify_paused, self.sensor, False)
        main_shows = "return document.querySelector('.monitor-panel')?.dataset.stale === arguments[0];"
        # LIVE or WAIT, whether or not the card's style shows the status line.
        overlay_shows = """
            const card = document.querySelector('.floating-card');
            const shown = card.dataset.live === 'true' ? 'LIVE' : 'WAIT';
            return `${card.dataset.stale} ${shown}` === arguments[0];"""
        self.app.wait_js("main", main_shows, "samples flowing in the main view", "false")
        self.app.wait_js("floating", overlay_shows, "LIVE in the overlay", "false LIVE")

        # The sensor stays linked and subscribed but sends nothing.
        self.sim.set_notify_paused(self.sensor, True)
        self.app.wait_js("main", main_shows, "the main view waiting for data", "true", timeout=12)
        self.assertEqual(self.app.text("main", ".stale-tag"), "等待数据")
        self.assertTrue(self.is_live())
        self.app.wait_js("floating", overlay_shows, "WAIT in the overlay", "true WAIT", timeout=12)
        self.assertNotEqual(self.app.text("floating", ".floating-number"), "--")
        wait_until(lambda: self.label() == "♥ --", 12, "the panel waiting for data")

        # The next sample is live again everywhere.
        self.sim.set_notify_paused(self.sensor, False)
        self.app.wait_js("main", main_shows, "the main view live again", "false")
        self.assertIsNone(self.app.text("main", ".stale-tag"))
        self.app.wait_js("floating", overlay_shows, "LIVE again in the overlay", "false LIVE")
        wait_until(lambda: self.label() not in ("♥ --", ""), 10, "the panel live again")

    def test_3c_notifications_that_stop_while_linked_come_back_by_themselves(self):
        self.ensure_live()
        self.sim.set_rate(self.sensor, 4)
        self.addCleanup(self.sim.set_rate, self.sensor, 0)
        since = self.app.event_count("main")
        self.sim.stall_notify(self.sensor)
        stalled_at = time.monotonic()
        sent = self.sim.stats()[self.sensor]
        # The sensor sends again only once the app has subscribed afresh.
        wait_until(lambda: self.sim.stats()[self.sensor] > sent, 15, "a renewed subscription")
        resumed = self.app.event_count("main")
        self.app.wait_event("main", "ble://heart-rate", "a value after the renewal", resumed,
                            timeout=max(1, 15 - (time.monotonic() - stalled_at)))
        self.assertLess(time.monotonic() - stalled_at, 15)
        states = [e["payload"]["state"] for e in self.app.events("main", STATE, since)]
        self.assertEqual(states, [], "the link stays; nobody had to act")
        self.app.wait_js("main", "return document.querySelector('.monitor-panel')?.dataset.stale"
                                 " === 'false';", "the main view live")

    def test_4_link_loss_reconnects_by_itself(self):
        self.ensure_live()
        self.drop_link_until_subscribed_again(self.connected_id(), "Subscribed again", 30)
        self.assertIn("Auto reconnecting (1/12)", self.app.js("main", "return window.__progress;"))
        self.send(88)
        self.wait_everywhere(88)

    def test_5_sensor_back_under_a_new_address_is_found_by_name(self):
        self.ensure_live()
        lost = self.connected_id()
        since = self.app.event_count("main")
        new_address = "C0:FF:EE:00:00:21"
        self.sim.reappear(self.sensor, new_address)
        LiveSensor.sensor = new_address  # test methods run on instances of their own
        self.app.wait_event("main", STATE, "Disconnected with the device", since,
                            lambda s: s["state"] == "Disconnected" and s["device_id"] == lost)
        found = self.app.wait_event("main", STATE, "Subscribed under the new address", since,
                                    lambda s: s["state"] == "Subscribed", timeout=40)
        self.assertNotEqual(found["device_id"], lost)
        self.send(77)
        self.wait_everywhere(77)

    def test_6_manual_disconnect_does_not_reconnect(self):
        self.ensure_live()
        since = self.disconnect()
        wait_until(lambda: self.label() == "♥ --", 10, "♥ -- on the panel")
        time.sleep(3.5)  # longer than the pause between two reconnection attempts
        states = [e["payload"]["state"] for e in self.app.events("main", STATE, since)]
        self.assertNotIn("Connecting", states)
        self.assertFalse(self.is_live())
        self.assertEqual(self.label(), "♥ --")

    def main_window_mapped(self):
        return window_info(self.app, self.main_window)["mapped"]

    def test_7_closed_main_window_hides_and_reconnection_goes_on(self):
        self.ensure_live()
        self.ensure_overlay_shown()
        lost = self.connected_id()
        windows = len(self.app.session.handles())
        self.app.run(["wmctrl", "-i", "-c", hex(self.main_window)])
        wait_until(lambda: not self.main_window_mapped(), 10, "the main window to close")
        self.app.wait_js("main", "return document.visibilityState === 'hidden';",
                         "the main page hidden")
        drawn = self.app.text("main", ".bpm-figure")
        self.assertEqual(len(self.app.session.handles()), windows,
                         "closing hides, it does not destroy")
        self.assertTrue(self.app.app_running())
        self.drop_link_until_subscribed_again(lost, "Subscribed again while hidden", 40)
        self.assertTrue(mapped(self.app, "心率"))
        for bpm in (131, 132):
            self.send(bpm)
            self.wait_everywhere(bpm)
        # The hidden page draws nothing and runs no motion: the live dot rests and what was under
        # way when it hid has ended.
        self.assertEqual(self.app.text("main", ".bpm-figure"), drawn)
        self.assertEqual(self.app.js("main", RUNNING), [], "no animation in the hidden main page")
        self.assertEqual(self.app.js("main", "return document.querySelector('.live-dot').style.transform"),
                         "none", "the live dot at rest")

    def test_8_show_main_window_brings_it_back_as_it_was(self):
        self.item.click("显示主界面")
        wait_until(self.main_window_mapped, 10, "the main window shown again")
        # What came while it was hidden is drawn when it is shown: live, with the latest value.
        self.wait_figure("main", 132, timeout=10)
        self.assertTrue(self.is_live(), "the live panel, as it was")
        self.send(133)
        self.wait_everywhere(133)
        self.app.wait_js("main", BREATHING, "the live dot breathing again")

    def ensure_beat_strap_live(self):
        """Linked to the strap (brought into range on first use), its values flowing."""
        if LiveSensor.sensor == BEAT_STRAP["Address"] and self.is_live():
            return
        if BEAT_STRAP["Address"] not in self.sim.stats():
            self.sim.add_sensor(**BEAT_STRAP)
        if self.is_live():
            self.disconnect()
        self.scan()
        rows = dict(wait_until(lambda: "Beat Strap" in dict(self.device_rows())
                               and self.device_rows(), 15, "Beat Strap in the list"))
        self.app.click("main", f'.device-row[data-device-id="{rows["Beat Strap"]}"] .connect-button')
        self.app.wait_js("main", "return !!document.querySelector('.monitor-panel');",
                         "the live panel")
        LiveSensor.sensor = BEAT_STRAP["Address"]

    def ensure_api(self):
        """The browser source's API address, the source switched on in the settings on first use."""
        if not getattr(LiveSensor, "api", None):
            LiveSensor.api = switch_on_browser_source(self.app) + "/api/heart-rate"
            self.app.click("main", '[aria-label="返回主界面"]')
        return LiveSensor.api

    def read_api(self):
        with LOCAL.open(self.ensure_api(), timeout=5) as response:
            return json.load(response)

    def wait_api(self, what, where, timeout=15):
        """The first answer of the API that `where` accepts."""
        def accepted():
            shown = self.read_api()
            return shown if where(shown) else None

        return wait_until(accepted, timeout, what)

    def test_8b_a_straps_beats_give_the_variability_tile_the_beat_line_and_the_api(self):
        self.ensure_api()
        self.ensure_beat_strap_live()
        tile = self.app.wait_js("main", f"const v = (() => {{{HRV_TILE}}})();"
                                        "return /^[0-9.]+ ms$/.test(v ?? '') && v;",
                                "RMSSD in the variability tile", timeout=45)
        self.assertAlmostEqual(float(tile.split()[0]), BEAT_STRAP_RMSSD_MS, delta=1.0, msg=tile)

        caption = self.app.text("main", ".beat-line-caption")
        last = re.fullmatch(r"心跳间期 · (\d+) ms", caption or "")
        self.assertIsNotNone(last, caption)
        self.assertIn(int(last[1]), BEAT_STRAP_RR_MS)
        beats = int(re.search(r"(\d+) 拍", self.app.js(
            "main", "return document.querySelector('.beat-line').getAttribute('aria-label');"))[1])
        self.assertGreaterEqual(beats, 30)

        shown = self.wait_api("a sample with RR and the figures in the API",
                              lambda s: s["rr_ms"] and s["hrv"]["state"] == "available")
        self.assertLessEqual(set(shown["rr_ms"]), BEAT_STRAP_RR_MS, shown)
        self.assertEqual(shown["contact"], "on")
        self.assertEqual(shown["device_name"], "Beat Strap")
        hrv = shown["hrv"]
        self.assertAlmostEqual(hrv["rmssd_ms"], BEAT_STRAP_RMSSD_MS, delta=1.0, msg=hrv)
        self.assertGreaterEqual(hrv["beats"], 30)
        self.assertEqual(hrv["excluded_percent"], 0.0)

    def test_8c_a_strap_off_the_skin_is_not_worn_everywhere_until_worn_again(self):
        self.ensure_api()
        self.ensure_beat_strap_live()
        self.ensure_overlay_shown()
        self.addCleanup(self.sim.set_contact, self.sensor, "on")
        worn = "return document.querySelector('.monitor-panel')?.dataset.worn === arguments[0];"

        self.sim.set_contact(self.sensor, "off")
        self.app.wait_js("main", worn, "未佩戴 in the main view", "false")
        self.assertEqual(self.app.text("main", ".stale-tag"), "未佩戴")
        self.app.wait_js("floating", f"return (() => {{{OVERLAY_STATE}}})()"
                                     ".match(/^false false (未佩戴|-)$/);", "未佩戴 in the overlay")
        wait_until(lambda: self.label() == "♥ --", 10, "the panel item waiting")
        self.assertEqual(str(self.item.property("Title")), "等待心率数据")
        shown = self.wait_api("off in the API", lambda s: s["contact"] == "off")
        self.assertIsNone(shown["bpm"])
        self.assertEqual(shown["rr_ms"], [])

        self.sim.set_contact(self.sensor, "on")
        self.app.wait_js("main", worn, "the main view worn again", "true")
        self.assertIsNone(self.app.text("main", ".stale-tag"))
        self.app.wait_js("floating", f"return (() => {{{OVERLAY_STATE}}})()"
                                     ".match(/^true true (LIVE|-)$/);", "LIVE in the overlay")
        self.assertRegex(self.app.text("floating", ".floating-number"), r"^\d+$")
        wait_until(lambda: re.fullmatch(r"♥ \d+", self.label()), 10, "the panel item's value")
        self.assertRegex(str(self.item.property("Title")), r"^心率 \d+ bpm$")
        shown = self.wait_api("on in the API", lambda s: s["contact"] == "on")
        self.assertIsInstance(shown["bpm"], int)

    def test_9_quit_in_the_panel_menu_ends_the_app(self):
        self.assertEqual([label for _, label in self.item.menu_entries()],
                         ["显示主界面", "关闭菜单栏显示", "退出"])
        self.item.click("退出")
        wait_until(lambda: not self.app.app_running(), 15, "the app to end")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
