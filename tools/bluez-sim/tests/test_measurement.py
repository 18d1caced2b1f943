"""What the simulated sensors put in a Heart Rate Measurement: rate format,
contact, energy expended and scripted RR series."""

import struct
import sys
import unittest

import dbus

from simbus import CHAR, TOOL_DIR, Client, PrivateBus, device_path

sys.path.insert(0, str(TOOL_DIR))
from bluezsim.heart import encode_measurement  # noqa: E402
from bluezsim.rr import PATTERNS, RMSSD_MS, rmssd_ms  # noqa: E402


def decode(value):
    """flags, bpm, energy (or None), RR list: the whole characteristic."""
    flags = value[0]
    at = 3 if flags & 0x01 else 2
    bpm = struct.unpack_from("<H", value, 1)[0] if flags & 0x01 else value[1]
    energy = None
    if flags & 0x08:
        energy = struct.unpack_from("<H", value, at)[0]
        at += 2
    rr = []
    if flags & 0x10:
        rr = list(struct.unpack_from("<%dH" % ((len(value) - at) // 2), value, at))
    return flags, bpm, energy, rr


def contact(flags):
    return {0: "unsupported", 1: "unsupported", 2: "off", 3: "on"}[(flags >> 1) & 0x03]


class EncodingTest(unittest.TestCase):
    def test_fields_in_order(self):
        cases = [  # arguments, flags, bpm, energy, RR
            (dict(bpm=70), 0x06, 70, None, []),  # the default sensors' value, as ever
            (dict(bpm=70, format16=True, rr=True), 0x17, 70, None, [878]),
            (dict(bpm=300, format16=True), 0x07, 300, None, []),
            (dict(bpm=70, contact="off"), 0x04, 70, None, []),
            (dict(bpm=70, contact="unsupported"), 0x00, 70, None, []),
            (dict(bpm=70, energy=0x1234), 0x0E, 70, 0x1234, []),
            (dict(bpm=70, energy=70000), 0x0E, 70, 0xFFFF, []),
            (dict(bpm=70, energy=5, rr_values=[1024, 1024, 990]), 0x1E, 70, 5, [1024, 1024, 990]),
            (dict(bpm=70, format16=True, rr_values=[]), 0x07, 70, None, []),
            (dict(bpm=70, rr=True, rr_values=[800]), 0x16, 70, None, [800]),
        ]
        for kwargs, *expected in cases:
            with self.subTest(**kwargs):
                self.assertEqual(decode(encode_measurement(**kwargs)), tuple(expected))

    def test_rr_beyond_an_attribute_give_way_oldest_first(self):
        value = encode_measurement(60, rr_values=list(range(1, 301)))
        self.assertEqual(len(value), 512)
        self.assertEqual(decode(value)[3], list(range(46, 301)))

    def test_named_patterns_have_their_documented_rmssd(self):
        for name, expected in RMSSD_MS.items():
            with self.subTest(name=name):
                self.assertAlmostEqual(rmssd_ms(PATTERNS[name]), expected, places=3)


class ScriptedSensorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.private_bus = PrivateBus()

    @classmethod
    def tearDownClass(cls):
        if cls.private_bus.close() != 0:
            raise AssertionError("with-private-bus failed")

    def setUp(self):
        self.client = Client(self.private_bus.address)
        self.client.control.Reset()

    def tearDown(self):
        self.client.close()

    def subscribe(self, config):
        c = self.client
        address = c.control.AddSensor(dbus.Dictionary(config, signature="sv"))
        c.control.HoldDiscovery(True)
        c.pump_until(lambda: device_path(address) in c.added_paths())
        c.control.HoldDiscovery(False)
        c.connect(address)
        measurement = device_path(address) + "/service000a/char000b"
        c.call_wait(measurement, CHAR, "StartNotify")
        return address, measurement

    def values(self, measurement):
        return [decode(bytes(v)) for _, v in self.client.changes(measurement, "Value")]

    def test_notifications_carry_the_series_and_add_up_to_its_time(self):
        c = self.client
        _, measurement = self.subscribe({"Name": "Steady", "RRPattern": "steady", "Rate": 4.0})
        rr = lambda: [r for *_, beats in self.values(measurement) for r in beats]
        c.pump_until(lambda: len(rr()) >= 7, timeout=15)
        series = PATTERNS["steady"]
        # Two whole loops and the next beat: the successive differences are the loop's.
        self.assertEqual(rr()[:7], (series * 3)[:7])
        self.assertAlmostEqual(rmssd_ms(rr()[:7], loop=False), RMSSD_MS["steady"], places=3)
        values = self.values(measurement)
        self.assertTrue(all(flags & 0x06 == 0x06 for flags, *_ in values))
        self.assertEqual([bpm for _, bpm, _, beats in values if beats][:3], [60, 58, 62])

    def test_energy_every_tenth_stuck_at_the_top_and_contact_switched_at_run_time(self):
        c = self.client
        address, measurement = self.subscribe({
            "Name": "Rower", "Format16": True, "Energy": dbus.UInt16(65528), "Rate": 100.0,
            "RRSeries": dbus.Array([320, 352, 288, 320, 320], signature="q")})
        beats = lambda: sum(len(v[3]) for v in self.values(measurement))
        c.pump_until(lambda: beats() >= 5, timeout=5)
        c.control.SetContact(address, "off")
        c.pump(0.3)
        c.control.SetContact(address, "unsupported")
        c.pump(0.3)
        c.control.SetRate(address, 0.0)
        values = self.values(measurement)

        energy = [(i, e) for i, (_, _, e, _) in enumerate(values) if e is not None]
        self.assertEqual(energy[:3], [(0, 65528), (10, 65535), (20, 65535)])
        self.assertTrue(all(i % 10 == 0 and e == 65535 for i, e in energy[1:]))
        self.assertTrue(all(flags & 0x01 for flags, *_ in values))  # 16-bit rates

        contacts = [contact(flags) for flags, *_ in values]
        runs = [contacts[0]] + [b for a, b in zip(contacts, contacts[1:]) if a != b]
        self.assertEqual(runs, ["on", "off", "unsupported"])
        # No beats seen without skin; those seen are the series'.
        self.assertFalse(any(beats for flags, _, _, beats in values if contact(flags) == "off"))
        rr = [r for *_, beats in values for r in beats]
        self.assertGreater(len(rr), 5)
        self.assertTrue(all(r in (320, 352, 288) for r in rr))

        for bad in ({"Contact": "maybe"}, {"RRPattern": "nope"}):
            with self.subTest(config=bad), self.assertRaises(dbus.DBusException):
                c.control.AddSensor(dbus.Dictionary(bad, signature="sv"))
        with self.assertRaises(dbus.DBusException):
            c.control.SetContact(address, "maybe")


if __name__ == "__main__":
    unittest.main()
