"""Sends a sensor's Heart Rate Measurement notifications on schedule.

At high rates one GLib timer fires about every 10 ms and sends every
notification that has come due since, so the average rate holds even when
the main loop is briefly busy; the count is derived from elapsed time, not
from the number of wake-ups."""

import time

from gi.repository import GLib

MIN_TICK_S = 0.010
MAX_BATCH = 5000  # after a long stall, skip ahead rather than flood the bus


class Notifier:
    def __init__(self, sensor, stamp):
        self.sensor = sensor
        self.stamp = stamp
        self.rate = sensor.config.Rate
        self.source = None
        self.started = 0.0
        self.scheduled = 0
        self.max_lag_s = 0.0

    @property
    def running(self):
        return self.source is not None

    def set_rate(self, hz):
        """Restarts the schedule at the new rate; 0 stops notifications
        until a later non-zero rate."""
        self.rate = float(hz)
        self.stop()
        self.sensor.update_notifier()

    def start(self):
        if self.running or self.rate <= 0:
            return
        self.started = time.monotonic()
        self.scheduled = 0
        self.sensor.notifications_started()
        self._arm(1.0 / self.rate)

    def stop(self):
        if self.source is not None:
            GLib.source_remove(self.source)
            self.source = None

    def _arm(self, delay_s):
        self.source = GLib.timeout_add(max(0, round(delay_s * 1000)), self._tick)

    def _tick(self):
        now = time.monotonic()
        due = int((now - self.started) * self.rate)
        if due > self.scheduled:
            first_due_at = self.started + (self.scheduled + 1) / self.rate
            self.max_lag_s = max(self.max_lag_s, now - first_due_at)
            if due - self.scheduled > MAX_BATCH:
                self.scheduled = due - MAX_BATCH
            self._send_batch(self.scheduled, due - self.scheduled)
            self.scheduled = due
        next_at = self.started + (self.scheduled + 1) / self.rate
        self._arm(max(next_at - time.monotonic(), MIN_TICK_S if self.rate > 100 else 0))
        return False

    def _send_batch(self, first, count):
        """Notifications first + 1 to first + count of the schedule."""
        sensor = self.sensor
        char = sensor.measurement_characteristic()
        if char is None:
            return
        push = char.push_value
        for n in range(first + 1, first + count + 1):
            push(sensor.next_value(n / self.rate, self.stamp))
        sensor.sent += count
