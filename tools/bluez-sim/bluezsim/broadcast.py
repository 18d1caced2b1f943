"""Heart rates broadcast in manufacturer-specific advertisement data, read by
receivers without a link. A fresh value goes with each advertisement."""

from .heart import HeartCurve

POLAR = 0x006B
HUAMI = 0x0157

FORMATS = ("polar", "polar-strap", "huami")
STATES = ("beating", "none", "malformed")

# What an optical Polar sensor sends before its heart-rate block: one block
# with bit 6 set in its first byte and 6 bytes after its length byte.
POLAR_LEADING_BLOCK = bytes([0x72, 0x06, 0x7F, 0x44, 0x37, 0x00, 0x00, 0x00])
POLAR_BATTERY_FINE = 0x01
POLAR_CONTACT = 0x02
HUAMI_LENGTH = 24
HUAMI_NO_RATE = 0xFF


class Broadcast:
    """`fmt`: "polar" (an optical sensor: a leading block, then flags, code
    and one rate), "polar-strap" (an older strap: flags, code, fast and slow
    average) or "huami" (a band sharing its rate). `state`: "beating",
    "none" (no rate: Huami's 0xFF, Polar's contact lost with 0) or
    "malformed" (Polar: a leading block whose length runs past the end, a
    strap's rate block of two bytes; Huami: three bytes)."""

    def __init__(self, fmt, seed):
        self.format = fmt
        self.state = "beating"
        self.counter = 0
        self.curve = HeartCurve(seed=seed)
        self.current = None

    def next_data(self):
        """{company id: bytes} of the next advertisement, a new value each time."""
        if self.format == "huami":
            self.current = {HUAMI: self._huami()}
        else:
            self.counter = (self.counter + 1) % 8
            self.current = {POLAR: self._polar()}
        return self.current

    def _polar(self):
        strap = self.format == "polar-strap"
        if self.state == "malformed":
            # A strap's rate block of two bytes; a leading block longer than what is left.
            if strap:
                return bytes([0x03, 0x00])
            return POLAR_LEADING_BLOCK[:1] + bytes([0x40]) + POLAR_LEADING_BLOCK[2:] + bytes([0x03, 0x00, 0x48])
        beating = self.state == "beating"
        bpm = self.curve.bpm() if beating else 0
        flags = POLAR_BATTERY_FINE | (POLAR_CONTACT if beating else 0) | (self.counter << 2)
        if strap:
            return bytes([flags, 0x00, max(0, bpm - 1) if beating else 0, bpm])
        return POLAR_LEADING_BLOCK + bytes([flags, 0x00, bpm])

    def _huami(self):
        if self.state == "malformed":
            return bytes([0x02, 0xFF, 0xFF])
        bpm = self.curve.bpm() if self.state == "beating" else HUAMI_NO_RATE
        return bytes([0x02, 0xFF, 0xFF, bpm]) + bytes(HUAMI_LENGTH - 4)


def manufacturer_data(sensor, fresh):
    """What a sensor's advertisement carries now: its fixed data, and its
    broadcast value, a new one when `fresh`."""
    data = dict(sensor.config.ManufacturerData)
    broadcast = sensor.broadcast
    if broadcast is not None:
        data.update(broadcast.next_data() if fresh or broadcast.current is None else broadcast.current)
    return data
