"""A believable resting heart rate and its Heart Rate Measurement encoding."""

import math
import random
import struct
import time

# Flags: bit 0 uint16 value, bits 1-2 sensor contact supported and detected,
# bit 4 RR intervals present.
FLAG_UINT16 = 0x01
FLAG_CONTACT = 0x06
FLAG_RR = 0x10


class HeartCurve:
    """Resting rate drifting within about 62-75 bpm: two slow waves plus a
    little beat-to-beat noise, so the trend chart has something to show."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.phase_slow = self.rng.uniform(0, 2 * math.pi)
        self.phase_fast = self.rng.uniform(0, 2 * math.pi)
        self.start = time.monotonic()

    def bpm(self):
        t = time.monotonic() - self.start
        value = (68.5
                 + 4.0 * math.sin(2 * math.pi * t / 97.0 + self.phase_slow)
                 + 1.8 * math.sin(2 * math.pi * t / 23.0 + self.phase_fast)
                 + self.rng.gauss(0.0, 0.6))
        return max(40, min(200, round(value)))


def encode_measurement(bpm, format16=False, rr=False, stamp=False):
    flags = FLAG_CONTACT
    if format16:
        flags |= FLAG_UINT16
        body = struct.pack("<BH", flags, bpm)
    else:
        body = struct.pack("<BB", flags, min(bpm, 255))
    if rr:
        body = bytes([body[0] | FLAG_RR]) + body[1:] + struct.pack("<H", round(60 * 1024 / max(bpm, 1)))
    if stamp:
        # CLOCK_MONOTONIC nanoseconds at send time, for latency benchmarks.
        body += struct.pack("<Q", time.monotonic_ns())
    return body
