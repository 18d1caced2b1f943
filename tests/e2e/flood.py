"""A flood of notifications against the real app, for the flood test and its benchmark.

The flooding sensor counts (1000, 1001, ...), so how far the panel item is behind is the
difference between the newest value sent and the value it shows. During the flood, scripts run
in the main view and in the overlay in turn, each timed from call to answer.
"""
import re
import time
from dataclasses import dataclass, field

from app_session import wait_until
from panel_item import wait_for_panel_item

SENSOR = "Flood HR"
SHOWN_IN = (("main", ".bpm-figure"), ("floating", ".floating-number"))


def add_flood_sensor(sim):
    """Before the app starts, so that its scan lists it; returns its address."""
    return sim.add_sensor(Name=SENSOR, Counting=True, RSSI=-45)


@dataclass
class FloodFigures:
    worst_round_trip: dict = field(default_factory=lambda: {"main": 0.0, "floating": 0.0})
    worst_behind: float = 0.0  # s of samples between the newest sent and the panel's
    panel_values: set = field(default_factory=set)
    newest: int = 0  # the last value sent


class FloodDrive:
    def __init__(self, app, sim, address):
        self.app = app
        self.sim = sim
        self.address = address
        self.item = wait_for_panel_item()

    def panel_value(self):
        match = re.fullmatch(r"♥ (\d+)", str(self.item.property("XAyatanaLabel")))
        return int(match.group(1)) if match else None

    def last_sent(self):
        """The newest value the sensor sent: every one it sent counted up from 1000."""
        return 999 + self.sim.stats()[self.address]

    def round_trip(self, page):
        self.app.js(page, "return 0;")  # switches to the page outside the measured call
        start = time.monotonic()
        self.app.js(page, "return 1;")
        return time.monotonic() - start

    def go_live_with_the_overlay(self):
        app = self.app
        app.click("main", ".scan-button")
        row = wait_until(lambda: app.js("main", """
            const rows = [...document.querySelectorAll('.device-row')];
            const row = rows.find((r) => r.querySelector('.device-name').textContent === arguments[0]);
            return row ? row.dataset.deviceId : null;""", SENSOR), 30, "the sensor listed")
        app.click("main", f'.device-row[data-device-id="{row}"] .connect-button')
        app.wait_js("main", "return !!document.querySelector('.monitor-panel');", "the live panel",
                    timeout=30)
        switch = '[aria-label="显示心率悬浮窗"]'
        app.wait_js("main", "return !!document.querySelector(arguments[0]);", "the overlay switch",
                    switch, timeout=30)
        app.click("main", switch)
        app.wait_js("floating", "return document.visibilityState === 'visible';", "the overlay")
        wait_until(lambda: self.panel_value() is not None, 30, "a value on the panel")

    def flood(self, rate, seconds, on_tick=lambda: None):
        """Notifies at `rate` for `seconds`, then pauses the sensor; `on_tick` runs once per turn
        of the pages."""
        figures = FloodFigures()
        self.sim.set_rate(self.address, rate)
        end = time.monotonic() + seconds
        try:
            while time.monotonic() < end:
                for page in figures.worst_round_trip:
                    figures.worst_round_trip[page] = max(figures.worst_round_trip[page],
                                                         self.round_trip(page))
                shown = self.panel_value()
                if shown is None:
                    raise AssertionError("the panel lost its value during the flood")
                figures.worst_behind = max(figures.worst_behind, (self.last_sent() - shown) / rate)
                figures.panel_values.add(shown)
                on_tick()
        finally:
            self.sim.set_notify_paused(self.address, True)
            self.sim.set_rate(self.address, 1)
        figures.newest = self.last_sent()
        return figures

    def resume(self):
        self.sim.set_notify_paused(self.address, False)

    def shown(self):
        """The panel's value and each page's text, for a failure's message."""
        return {"panel": self.panel_value(),
                **{page: self.app.text(page, css) for page, css in SHOWN_IN}}

    def time_to_show(self, value, limit):
        """Seconds until `value` is on the panel and in both pages."""
        start = time.monotonic()
        try:
            wait_until(lambda: self.panel_value() == value, limit, f"♥ {value} on the panel",
                       interval=0.02)
            for page, css in SHOWN_IN:
                self.app.wait_js(page, "return document.querySelector(arguments[0])?.textContent "
                                       "=== arguments[1];", f"{value} in {page}", css, str(value),
                                 timeout=limit)
        except TimeoutError as error:
            raise AssertionError(f"{error}; shown: {self.shown()}") from None
        return time.monotonic() - start
