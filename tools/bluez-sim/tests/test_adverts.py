"""Broadcast heart rates, repeated advertisements, and the ways real sensors
and adapters refuse: as a plain dbus-python client sees them."""

import time
import unittest

import dbus

from simbus import ADAPTER, CHAR, DEVICE, LAMP, SENSOR_A, Client, PrivateBus, device_path

ADAPTER_PATH = "/org/bluez/hci0"
PROPERTIES = "org.freedesktop.DBus.Properties"
HR = "0000180d-0000-1000-8000-00805f9b34fb"
POLAR, HUAMI = 0x006B, 0x0157
POLAR_SENSOR = "C0:FF:EE:00:00:61"
HUAMI_BAND = "C0:FF:EE:00:00:62"
LEADING_BLOCK = [0x72, 0x06, 0x7F, 0x44, 0x37, 0x00, 0x00, 0x00]


def sensor(**keys):
    return dbus.Dictionary(keys, signature="sv")


def measurement(address):
    return device_path(address) + "/service000a/char000b"


class AdvertisementTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.private_bus = PrivateBus()

    @classmethod
    def tearDownClass(cls):
        status = cls.private_bus.close()
        if status != 0:
            raise AssertionError(f"with-private-bus exited with {status}")

    def setUp(self):
        self.client = Client(self.private_bus.address)
        self.client.control.Reset()
        self.client.pump(0.05)
        del self.client.log[:]

    def tearDown(self):
        self.client.close()

    def add_broadcasters(self):
        c = self.client
        c.control.AddSensor(sensor(Name="Optical", Address=POLAR_SENSOR, Broadcast="polar"))
        c.control.AddSensor(sensor(Name="Band", Address=HUAMI_BAND, Broadcast="huami",
                                   HeartRate=dbus.Boolean(False)))

    def adverts(self, address, company):
        """The bytes of every ManufacturerData the client saw, first the added object's."""
        path = device_path(address)
        seen = [bytes(e[2][1][DEVICE]["ManufacturerData"][company]) for e in self.client.log
                if e[0] == "InterfacesAdded" and str(e[2][0]) == path]
        return seen + [bytes(v[company]) for _, v in self.client.changes(path, "ManufacturerData")]

    def test_broadcasters_send_a_fresh_value_with_each_advertisement(self):
        c = self.client
        self.add_broadcasters()
        c.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery")
        c.pump_until(lambda: len(self.adverts(POLAR_SENSOR, POLAR)) >= 3
                     and len(self.adverts(HUAMI_BAND, HUAMI)) >= 3, timeout=4)

        polar = self.adverts(POLAR_SENSOR, POLAR)
        for data in polar:
            self.assertEqual(list(data[:8]), LEADING_BLOCK)
            self.assertEqual((len(data), data[8] & 0x43, data[9]), (11, 0x03, 0x00))
            self.assertTrue(40 <= data[10] <= 200)
        counters = [(data[8] >> 2) & 7 for data in polar]
        self.assertEqual(counters, [(counters[0] + i) % 8 for i in range(len(counters))])
        for data in self.adverts(HUAMI_BAND, HUAMI):
            self.assertEqual((len(data), list(data[:3])), (24, [0x02, 0xFF, 0xFF]))
            self.assertTrue(40 <= data[3] <= 200)

        # The band is no heart-rate GATT device; the optical sensor is both.
        self.assertEqual(list(c.prop(device_path(HUAMI_BAND), DEVICE, "UUIDs")), [])
        self.assertIn(HR, list(c.prop(device_path(POLAR_SENSOR), DEVICE, "UUIDs")))
        c.call_wait(ADAPTER_PATH, ADAPTER, "StopDiscovery")
        c.connect(POLAR_SENSOR)
        c.call_wait(measurement(POLAR_SENSOR), CHAR, "StartNotify")
        c.pump_until(lambda: c.changes(measurement(POLAR_SENSOR), "Value"))

    def test_broadcast_without_a_rate_and_malformed(self):
        c = self.client
        self.add_broadcasters()
        strap = "C0:FF:EE:00:00:63"
        c.control.AddSensor(sensor(Name="Strap", Address=strap, Broadcast="polar-strap"))
        c.control.HoldDiscovery(True)
        c.pump_until(lambda: all(self.adverts(a, company) for a, company in
                                 [(HUAMI_BAND, HUAMI), (POLAR_SENSOR, POLAR), (strap, POLAR)]))
        strap = self.adverts(strap, POLAR)[0]
        self.assertEqual((len(strap), strap[0] & 0x43, strap[2] + 1), (4, 0x03, strap[3]))
        cases = [  # state, address, company, expected bytes of the next advertisement
            ("none", HUAMI_BAND, HUAMI, lambda d: d[3] == 0xFF and len(d) == 24),
            ("none", POLAR_SENSOR, POLAR, lambda d: d[8] & 0x02 == 0 and d[10] == 0),
            ("malformed", HUAMI_BAND, HUAMI, lambda d: list(d) == [0x02, 0xFF, 0xFF]),
            ("malformed", POLAR_SENSOR, POLAR, lambda d: d[0] & 0x40 and 2 + d[1] > len(d)),
            ("beating", HUAMI_BAND, HUAMI, lambda d: 40 <= d[3] <= 200),
        ]
        for state, address, company, expected in cases:
            with self.subTest(state=state, address=address):
                c.control.SetBroadcast(address, state)
                before = len(self.adverts(address, company))
                c.pump_until(lambda: len(self.adverts(address, company)) > before, timeout=2)
                self.assertTrue(expected(self.adverts(address, company)[-1]))
        with self.assertRaises(dbus.DBusException):
            c.control.SetBroadcast(SENSOR_A, "none")
        with self.assertRaises(dbus.DBusException):
            c.control.AddSensor(sensor(Broadcast="garmin"))

    def test_duplicate_data_repeats_unchanged_advertisements(self):
        c = self.client
        lamp = device_path(LAMP)
        c.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery")
        c.pump_until(lambda: len(c.changes(lamp, "RSSI")) >= 2, timeout=3)
        self.assertEqual(c.changes(lamp, "ManufacturerData"), [])
        c.call_wait(ADAPTER_PATH, ADAPTER, "SetDiscoveryFilter",
                    dbus.Dictionary({"DuplicateData": dbus.Boolean(True)}, signature="sv"))
        c.pump_until(lambda: len(c.changes(lamp, "ManufacturerData")) >= 2, timeout=3)
        self.assertEqual({bytes(v[0xFFFF]) for _, v in c.changes(lamp, "ManufacturerData")},
                         {bytes([0x4C, 0x01])})

    def test_a_sensor_linked_to_a_phone(self):
        c = self.client
        busy = "C0:FF:EE:00:00:64"
        c.control.AddSensor(sensor(Name="Busy", Address=busy, LinkedElsewhere=dbus.Boolean(True)))
        c.control.HoldDiscovery(True)
        c.pump(1.2)
        self.assertNotIn(device_path(busy), c.added_paths())
        # Taken while ours: our link ends, a new Connect waits until the phone lets go.
        c.control.SetLinkedElsewhere(busy, False)
        c.pump_until(lambda: device_path(busy) in c.added_paths())
        c.connect(busy)
        c.control.SetLinkedElsewhere(busy, True)
        self.assertFalse(c.prop(device_path(busy), DEVICE, "Connected"))
        pending = c.call(device_path(busy), DEVICE, "Connect")
        c.pump(0.3)
        self.assertEqual(pending, [])
        c.control.SetLinkedElsewhere(busy, False)
        c.pump_until(lambda: pending)
        self.assertEqual(pending[0][0], "reply")

    def test_a_sensor_that_wants_pairing_refuses_notifications(self):
        c = self.client
        c.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery")
        c.pump_until(lambda: device_path(SENSOR_A) in c.added_paths())
        c.connect(SENSOR_A)
        for method, args in [("StartNotify", ()),
                             ("AcquireNotify", (dbus.Dictionary({}, signature="sv"),))]:
            with self.subTest(method=method):
                c.control.SetFailure(SENSOR_A, method, "unpaired", dbus.UInt32(0))
                self.assertEqual(c.call_wait(measurement(SENSOR_A), CHAR, method, *args),
                                 ("error", "org.bluez.Error.NotPermitted"))

    def test_an_adapter_blocked_by_rfkill(self):
        c = self.client
        adapter = c.obj(ADAPTER_PATH)

        def power_on():
            adapter.Set(ADAPTER, "Powered", dbus.Boolean(True), dbus_interface=PROPERTIES)

        c.control.SetBlocked(True)
        self.assertEqual((c.prop(ADAPTER_PATH, ADAPTER, "Powered"),
                          c.prop(ADAPTER_PATH, ADAPTER, "PowerState")), (False, "off-blocked"))
        with self.assertRaises(dbus.DBusException) as refused:
            power_on()
        self.assertEqual(refused.exception.get_dbus_name(), "org.bluez.Error.Blocked")
        self.assertEqual(c.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery"),
                         ("error", "org.bluez.Error.NotReady"))
        c.control.SetBlocked(False)
        self.assertEqual(c.prop(ADAPTER_PATH, ADAPTER, "PowerState"), "off")
        power_on()
        self.assertEqual(c.prop(ADAPTER_PATH, ADAPTER, "PowerState"), "on")

    def test_an_optical_sensor_sends_zero_while_it_warms_up(self):
        c = self.client
        optical = "C0:FF:EE:00:00:65"
        c.control.AddSensor(sensor(Name="Warm", Address=optical, WarmUp=2, Rate=20.0))
        c.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery")
        c.pump_until(lambda: device_path(optical) in c.added_paths())
        for link in range(2):
            with self.subTest(link=link):
                del c.log[:]
                c.connect(optical)
                c.call_wait(measurement(optical), CHAR, "StartNotify")
                c.pump_until(lambda: len(c.changes(measurement(optical), "Value")) >= 4)
                rates = [bytes(v)[1] for _, v in c.changes(measurement(optical), "Value")]
                self.assertEqual(rates[:2], [0, 0])
                self.assertTrue(all(40 <= r <= 200 for r in rates[2:]))
                c.call_wait(device_path(optical), DEVICE, "Disconnect")


if __name__ == "__main__":
    unittest.main()
