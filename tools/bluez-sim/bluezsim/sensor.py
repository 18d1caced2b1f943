"""A simulated peripheral in radio range, whether or not BlueZ knows it yet."""

import random

from .heart import ENERGY_MAX, HeartCurve, encode_measurement
from .broadcast import Broadcast
from .heart import HeartCurve
from .notifier import Notifier
from .rr import BeatScript, series_of

RSSI_JITTER = 4
COUNT_FROM = 1000
ENERGY_EVERY = 10  # notifications


class Sensor:
    def __init__(self, config, stamp):
        self.config = config
        self.address = config.Address
        self.rssi = config.RSSI
        self.battery = config.Battery
        self.curve = HeartCurve(seed=config.Address)
        self.notifier = Notifier(self, stamp)
        self.rng = random.Random(config.Address)
        self.paused = False
        self.acquire_notify = "offer"  # or "refuse", or "absent" as in an older BlueZ
        # Notifications stopped while the subscription stays, until a fresh StartNotify.
        self.stalled = False
        self.in_range = config.InRange
        self.sent = 0
        self.counted = 0
        self.contact = config.Contact
        self.energy = config.Energy
        series = series_of(config)
        self.beats = BeatScript(series) if series else None
        self.notified = 0
        self.device = None  # the Device object once discovered
        self.broadcast = Broadcast(config.Broadcast, config.Address) if config.Broadcast else None
        self.linked_elsewhere = config.LinkedElsewhere
        self.warm_up_left = 0  # measurements of 0 bpm still to come on this link

    def next_rssi(self):
        """A fresh reading near the base value, never equal to the last one,
        so that every advertisement shows as a change."""
        choices = [self.config.RSSI + d for d in range(-RSSI_JITTER, RSSI_JITTER + 1)]
        choices = [c for c in choices if c != self.rssi]
        self.rssi = self.rng.choice(choices)
        return self.rssi

    def next_bpm(self):
        if self.warm_up_left > 0:
            self.warm_up_left -= 1
            return 0
        if not self.config.Counting:
            return self.curve.bpm()
        self.counted += 1
        return COUNT_FROM + (self.counted - 1) % (0x10000 - COUNT_FROM)

    def notifications_started(self):
        if self.beats is not None:
            self.beats.restart_clock()

    def next_value(self, at_s, stamp):
        """The measurement sent at at_s seconds after notifications started."""
        config = self.config
        bpm = self.next_bpm()
        rr_values = None
        if self.beats is not None:
            rr_values = self.beats.beats_until(at_s)
            if self.contact == "off":
                rr_values = []  # no skin, no beats seen; the clock runs on
            elif rr_values and not config.Counting:
                bpm = round(60 * 1024 / rr_values[-1])
        energy = None
        if self.energy is not None:
            if self.notified % ENERGY_EVERY == 0:
                energy = self.energy
            self.energy = min(self.energy + 1, ENERGY_MAX)
        self.notified += 1
        return encode_measurement(bpm, config.Format16 or config.Counting, config.RR, stamp,
                                  self.contact, energy, rr_values)

    @property
    def reachable(self):
        """Advertising, and free to take a link."""
        return self.in_range and not self.linked_elsewhere

    def measurement_characteristic(self):
        device = self.device
        if device is None or device.gatt is None:
            return None
        return device.gatt.measurement

    def subscribed(self):
        char = self.measurement_characteristic()
        return char is not None and char.notifying and self.device.connected

    def update_notifier(self):
        if self.subscribed() and not self.paused and not self.stalled:
            self.notifier.start()
        else:
            self.notifier.stop()
