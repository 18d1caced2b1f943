"""A believable resting heart rate and its Heart Rate Measurement encoding."""

import math
import random
import struct
import time

# Flags: bit 0 uint16 value, bits 1-2 sensor contact, bit 3 energy expended
# present, bit 4 RR intervals present.
FLAG_UINT16 = 0x01
FLAG_CONTACT = 0x06
FLAG_ENERGY = 0x08
FLAG_RR = 0x10
# Bits 1-2 for each contact state: supported and detected, supported and not
# detected, not supported.
CONTACT_FLAGS = {"on": 0x06, "off": 0x04, "unsupported": 0x00}
ENERGY_MAX = 0xFFFF
# An attribute value holds at most 512 bytes: older RR give way first.
MAX_VALUE = 512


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


def encode_measurement(bpm, format16=False, rr=False, stamp=False, contact="on", energy=None,
                       rr_values=None):
    """rr: one RR interval from the rate; rr_values: these RR intervals (1/1024 s)
    instead, the flag only when there is one; energy: kJ, sent as is."""
    flags = CONTACT_FLAGS[contact]
    if format16:
        flags |= FLAG_UINT16
        body = struct.pack("<H", bpm)
    else:
        body = struct.pack("<B", min(bpm, 255))
    if energy is not None:
        flags |= FLAG_ENERGY
        body += struct.pack("<H", min(energy, ENERGY_MAX))
    if rr_values is None:
        rr_values = [round(60 * 1024 / max(bpm, 1))] if rr else []
    room = (MAX_VALUE - 1 - len(body) - (8 if stamp else 0)) // 2
    rr_values = rr_values[len(rr_values) - room:] if len(rr_values) > room else rr_values
    if rr_values:
        flags |= FLAG_RR
        body += struct.pack("<%dH" % len(rr_values), *rr_values)
    body = bytes([flags]) + body
    if stamp:
        # CLOCK_MONOTONIC nanoseconds at send time, for latency benchmarks.
        body += struct.pack("<Q", time.monotonic_ns())
    return body
