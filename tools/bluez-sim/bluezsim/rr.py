"""Scripted RR intervals: a series of beats (1/1024 s) played in a loop on the
sensor's own beat clock, and the series' RMSSD for the tests that check it."""

import math

# Named series for scenarios: RR values in 1/1024 s, played in a loop.
# RMSSD of the loop (every successive difference, the last beat's to the first's included):
PATTERNS = {
    # 1000, 1031.25, 968.75 ms: differences +31.25, -62.5, +31.25 ms; RMSSD 44.194 ms.
    "steady": [1024, 1056, 992],
    # 1000 and 1062.5 ms: every difference 62.5 ms; RMSSD 62.5 ms.
    "alternating": [1024, 1088],
    # 40 beats of 1000 ms: equal consecutive beats; RMSSD 0.
    "equal": [1024] * 40,
    # "alternating" with a premature beat (500 ms) and its compensatory pause (1500 ms) once
    # every 33 beats: a cleaner drops both.
    "ectopic": [1024, 1088] * 15 + [1024, 512, 1536],
    # 750 and 812.5 ms with one beat unseen every 31: an RR of 1562.5 ms.
    "missed": [768, 832] * 15 + [1600],
}

# What a documentation or a test may rely on, in ms.
RMSSD_MS = {"steady": 44.194, "alternating": 62.5, "equal": 0.0}


def rmssd_ms(series, loop=True):
    """Root mean square of successive differences in ms; loop: as played over and over."""
    values = list(series) + ([series[0]] if loop else [])
    differences = [b - a for a, b in zip(values, values[1:])]
    if not differences:
        return 0.0
    mean_square = sum(d * d for d in differences) / len(differences)
    return math.sqrt(mean_square) * 1000 / 1024


def series_of(config):
    """The sensor's scripted series, or None to keep the single RR from the rate."""
    if config.RRSeries:
        return [int(v) for v in config.RRSeries]
    if config.RRPattern:
        if config.RRPattern not in PATTERNS:
            raise ValueError("unknown RRPattern %r (known: %s)"
                             % (config.RRPattern, ", ".join(sorted(PATTERNS))))
        return list(PATTERNS[config.RRPattern])
    return None


class BeatScript:
    """Beats in a loop on a clock that runs while the sensor notifies: a
    notification at clock time t carries every beat that ended since the last
    one, so the RR add up to the time between notifications."""

    def __init__(self, series):
        self.series = series
        self.position = 0
        self.clock_s = 0.0  # when the next beat ends

    def restart_clock(self):
        """Notifications start (again): beats go on where they were, from now."""
        self.clock_s = self.series[self.position] / 1024

    def beats_until(self, at_s):
        beats = []
        while self.clock_s <= at_s:
            beats.append(self.series[self.position])
            self.position = (self.position + 1) % len(self.series)
            self.clock_s += self.series[self.position] / 1024
        return beats
