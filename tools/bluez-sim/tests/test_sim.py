"""The simulated BlueZ as a plain dbus-python client sees it."""

import os
import socket
import struct
import subprocess
import time
import unittest

import dbus

from simbus import (ADAPTER, CHAR, DEVICE, LAMP, SENSOR_A, SENSOR_B, WITH_PRIVATE_BUS,
                    Client, PrivateBus, device_path)

HR = "0000180d-0000-1000-8000-00805f9b34fb"
BATTERY_SERVICE = "0000180f-0000-1000-8000-00805f9b34fb"
MEASUREMENT_A = device_path(SENSOR_A) + "/service000a/char000b"
ADAPTER_PATH = "/org/bluez/hci0"
NO_OPTIONS = dbus.Dictionary({}, signature="sv")


def gatt_paths(client, address):
    prefix = device_path(address) + "/"
    return sorted(str(p) for p in client.managed() if str(p).startswith(prefix))


class SimulatorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.private_bus = PrivateBus(sim_args="--stamp")

    @classmethod
    def tearDownClass(cls):
        status = cls.private_bus.close()
        if status != 0:
            raise AssertionError(f"with-private-bus exited with {status}")

    def setUp(self):
        self.client = Client(self.private_bus.address)
        self.client.control.Reset()
        self.client.pump(0.05)  # the signals of the reset itself
        del self.client.log[:]

    def tearDown(self):
        self.client.close()

    def test_discovery_shows_sensors_then_keeps_them(self):
        c = self.client
        self.assertEqual(gatt_paths(c, SENSOR_A), [])
        self.assertNotIn(device_path(SENSOR_A), c.managed())
        started = time.monotonic()
        c.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery")
        paths = [device_path(a) for a in (SENSOR_A, SENSOR_B, LAMP)]
        c.pump_until(lambda: set(paths) <= set(c.added_paths()))
        self.assertLess(time.monotonic() - started, 0.6)
        self.assertEqual(c.log[0][:2], ("reply", "StartDiscovery"))
        self.assertEqual(c.changes(ADAPTER_PATH, "Discovering"), [(1, True)])

        added = {str(e[2][0]): e[2][1][DEVICE] for e in c.log if e[0] == "InterfacesAdded"}
        expected = [  # address, name, RSSI, UUIDs, ServiceData
            (SENSOR_A, "Quellmora HR", -48, [HR, BATTERY_SERVICE, "0000180a-0000-1000-8000-00805f9b34fb"], None),
            (SENSOR_B, "Pulse Strap", -67, [], {HR: [0]}),
            (LAMP, "Desk Lamp", -40, ["0000fe95-0000-1000-8000-00805f9b34fb"], None),
        ]
        for address, name, rssi, uuids, service_data in expected:
            with self.subTest(address=address):
                props = added[device_path(address)]
                self.assertEqual((props["Address"], props["Name"], props["Alias"]), (address, name, name))
                self.assertEqual((props["RSSI"], list(props["UUIDs"])), (rssi, uuids))
                self.assertEqual(props["Connected"], False)
                self.assertEqual(props["Adapter"], ADAPTER_PATH)
                if service_data is None:
                    self.assertNotIn("ServiceData", props)
                else:
                    self.assertEqual({k: list(v) for k, v in props["ServiceData"].items()}, service_data)

        c.pump_until(lambda: c.changes(device_path(SENSOR_A), "RSSI"), timeout=1.5)
        rssi = c.changes(device_path(SENSOR_A), "RSSI")[0][1]
        self.assertTrue(-52 <= rssi <= -44 and rssi != -48)

        c.call_wait(ADAPTER_PATH, ADAPTER, "StopDiscovery")
        c.pump_until(lambda: len(c.changes(ADAPTER_PATH, "Discovering")) == 2)
        self.assertEqual(c.prop(device_path(SENSOR_B), DEVICE, "Name"), "Pulse Strap")
        with self.assertRaises(dbus.DBusException):  # BlueZ drops RSSI when discovery ends
            c.prop(device_path(SENSOR_B), DEVICE, "RSSI")

    def test_sessions_end_with_their_client(self):
        other = Client(self.private_bus.address)
        other.discover()
        other.connect(SENSOR_A)
        other.call_wait(MEASUREMENT_A, CHAR, "StartNotify")
        other.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery")
        self.assertEqual(other.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery"),
                         ("error", "org.bluez.Error.InProgress"))
        self.assertEqual(self.client.call_wait(ADAPTER_PATH, ADAPTER, "StopDiscovery"),
                         ("error", "org.bluez.Error.Failed"))
        self.assertEqual(self.client.call_wait(MEASUREMENT_A, CHAR, "StopNotify"),
                         ("error", "org.bluez.Error.Failed"))
        self.assertTrue(self.client.prop(ADAPTER_PATH, ADAPTER, "Discovering"))
        self.assertTrue(self.client.prop(MEASUREMENT_A, CHAR, "Notifying"))
        other.close()
        self.client.pump_until(lambda: not self.client.prop(ADAPTER_PATH, ADAPTER, "Discovering"))
        self.client.pump_until(lambda: not self.client.prop(MEASUREMENT_A, CHAR, "Notifying"))

    def test_connect_order_gatt_and_reads(self):
        c = self.client
        c.discover()
        del c.log[:]
        c.call(device_path(SENSOR_B), DEVICE, "Connect")
        c.pump_until(lambda: any(e[0] == "reply" for e in c.log))
        dev = device_path(SENSOR_B)
        connected = c.index_of(lambda e: e[0] == "PropertiesChanged" and e[1] == dev
                               and e[2][1].get("Connected") is not None)
        gatt_added = [i for i, e in enumerate(c.log) if e[0] == "InterfacesAdded" and e[2][0].startswith(dev + "/")]
        resolved = c.changes(dev, "ServicesResolved")
        battery = c.index_of(lambda e: e[0] == "InterfacesAdded" and "org.bluez.Battery1" in e[2][1])
        reply = c.index_of(lambda e: e[0] == "reply")
        self.assertEqual(resolved, [(resolved[0][0], True)])
        self.assertTrue(connected < min(gatt_added) and max(gatt_added) < resolved[0][0] < battery < reply,
                        c.log)
        self.assertIn(HR, c.prop(dev, DEVICE, "UUIDs"))  # learnt from GATT
        self.assertEqual(c.prop(dev, "org.bluez.Battery1", "Percentage"), 54)

        paths = gatt_paths(c, SENSOR_B)
        uuids = {p: str(c.managed()[p].get(CHAR, {}).get("UUID", "")) for p in paths}
        self.assertNotIn("00002a19-0000-1000-8000-00805f9b34fb", uuids.values())  # hidden by Battery1
        reads = [  # characteristic path, value
            ("/service000a/char000e", b"\x02"),
            ("/service0010/char0011", b"Quellmora"),
            ("/service0010/char0013", b"PS-2"),
            ("/service0010/char0015", b"1.4.2"),
        ]
        for suffix, value in reads:
            with self.subTest(suffix=suffix):
                self.assertEqual(bytes(c.call_wait(dev + suffix, CHAR, "ReadValue", NO_OPTIONS)[1]), value)
                self.assertEqual(bytes(c.prop(dev + suffix, CHAR, "Value")), value)
        self.assertEqual(c.call_wait(dev + "/service000a/char000b", CHAR, "ReadValue", NO_OPTIONS),
                         ("error", "org.bluez.Error.NotPermitted"))
        self.assertEqual(c.call_wait(dev, DEVICE, "Connect"), ("error", "org.bluez.Error.AlreadyConnected"))

    def test_notifications_at_1khz_arrive_in_order_and_complete(self):
        c = self.client
        c.discover()
        c.connect(SENSOR_A)
        stamps = []

        def on_value(interface, changed, invalidated):
            if "Value" in changed:
                value = bytes(changed["Value"])
                stamps.append((value[0], value[1], struct.unpack_from("<Q", value, 2)[0]))

        c.bus.add_signal_receiver(on_value, "PropertiesChanged", "org.freedesktop.DBus.Properties",
                                  "org.bluez", MEASUREMENT_A)
        c.control.SetRate(SENSOR_A, 1000.0)
        sent_before = int(c.control.Stats()[SENSOR_A])
        c.call_wait(MEASUREMENT_A, CHAR, "StartNotify")
        c.pump(2.0)
        c.control.SetNotifyPaused(SENSOR_A, True)
        sent = int(c.control.Stats()[SENSOR_A]) - sent_before
        c.pump_until(lambda: len(stamps) >= sent, timeout=5)
        c.pump(0.1)

        self.assertGreater(sent, 1800)
        self.assertEqual(len(stamps), sent)
        ns = [s[2] for s in stamps]
        self.assertTrue(all(a < b for a, b in zip(ns, ns[1:])), "notifications out of order")
        self.assertEqual({s[0] for s in stamps}, {0x06})
        self.assertTrue(all(55 <= s[1] <= 82 for s in stamps), "resting rate out of range")
        notifying = c.changes(MEASUREMENT_A, "Notifying")
        first_value = c.changes(MEASUREMENT_A, "Value")[0][0]
        self.assertEqual(notifying[0][1], True)
        self.assertLess(notifying[0][0], first_value)

    def test_acquired_socket_gets_values_without_signals(self):
        c = self.client
        c.discover()
        c.connect(SENSOR_A)
        outcome = c.call_wait(MEASUREMENT_A, CHAR, "AcquireNotify", NO_OPTIONS)
        self.assertEqual(outcome[0], "reply", outcome)
        sock = socket.socket(fileno=outcome[1].take())
        self.assertEqual(sock.type, socket.SOCK_SEQPACKET)
        c.pump_until(lambda: c.prop(MEASUREMENT_A, CHAR, "NotifyAcquired"))
        # only one holder, and no StartNotify beside it
        for method, args in (("AcquireNotify", (NO_OPTIONS,)), ("StartNotify", ())):
            self.assertEqual(c.call_wait(MEASUREMENT_A, CHAR, method, *args),
                             ("error", "org.bluez.Error.NotPermitted"))
        for value in (b"\x00\x50", b"\x00\x51"):
            c.control.SendMeasurement(SENSOR_A, dbus.ByteArray(value))
        self.assertEqual([sock.recv(64), sock.recv(64)], [b"\x00\x50", b"\x00\x51"])
        self.assertEqual(c.changes(MEASUREMENT_A, "Value"), [])
        sock.close()  # the holder's close ends the subscription
        c.pump_until(lambda: not c.prop(MEASUREMENT_A, CHAR, "NotifyAcquired"))
        self.assertFalse(c.prop(MEASUREMENT_A, CHAR, "Notifying"))

        sock = socket.socket(fileno=c.call_wait(MEASUREMENT_A, CHAR, "AcquireNotify", NO_OPTIONS)[1].take())
        c.control.DropLink(SENSOR_A)  # the link's end closes it
        sock.settimeout(5)
        self.assertEqual(sock.recv(64), b"")

    def test_acquire_notify_refused_or_absent(self):
        c = self.client
        c.discover()
        cases = [  # mode, error name, NotifyAcquired listed
            ("refuse", "org.bluez.Error.NotPermitted", True),
            ("absent", "org.freedesktop.DBus.Error.UnknownMethod", False),
        ]
        for mode, name, listed in cases:
            with self.subTest(mode=mode):
                c.control.SetAcquireNotify(SENSOR_A, mode)
                c.connect(SENSOR_A)
                self.assertEqual(c.call_wait(MEASUREMENT_A, CHAR, "AcquireNotify", NO_OPTIONS),
                                 ("error", name))
                self.assertEqual("NotifyAcquired" in c.managed()[MEASUREMENT_A][CHAR], listed)
                self.assertEqual(c.call_wait(MEASUREMENT_A, CHAR, "StartNotify")[0], "reply")
                c.call_wait(device_path(SENSOR_A), DEVICE, "Disconnect")

    def test_measurement_formats_and_battery_as_gatt(self):
        c = self.client
        address = c.control.AddSensor(dbus.Dictionary(
            {"Name": "Lab Strap", "Format16": True, "RR": True, "Rate": 50.0,
             "BatteryAsGatt": True, "Battery": dbus.Byte(33)}, signature="sv"))
        c.discover()
        c.pump_until(lambda: device_path(address) in c.added_paths())
        c.connect(address)
        dev = device_path(address)
        self.assertNotIn("org.bluez.Battery1", c.managed()[dev])
        level = dev + "/service0017/char0018"
        self.assertEqual(str(c.prop(level, CHAR, "UUID")), "00002a19-0000-1000-8000-00805f9b34fb")
        self.assertEqual(bytes(c.call_wait(level, CHAR, "ReadValue", NO_OPTIONS)[1]), b"\x21")

        measurement = dev + "/service000a/char000b"
        c.call_wait(measurement, CHAR, "StartNotify")
        c.pump_until(lambda: len(c.changes(measurement, "Value")) >= 5)
        for _, value in c.changes(measurement, "Value")[:5]:
            # flags, uint16 bpm, RR in 1/1024 s, then the 8-byte stamp
            flags, bpm, rr = struct.unpack_from("<BHH", bytes(value))
            self.assertEqual((flags, len(value)), (0x17, 5 + 8))
            self.assertAlmostEqual(rr, 60 * 1024 / bpm, delta=1)

    def test_counting_values_show_how_far_behind_a_client_is(self):
        c = self.client
        address = c.control.AddSensor(dbus.Dictionary(
            {"Name": "Counter", "Counting": True, "Rate": 200.0}, signature="sv"))
        c.discover()
        c.pump_until(lambda: device_path(address) in c.added_paths())
        c.connect(address)
        measurement = device_path(address) + "/service000a/char000b"
        c.call_wait(measurement, CHAR, "StartNotify")
        c.pump_until(lambda: len(c.changes(measurement, "Value")) >= 20)
        values = [struct.unpack_from("<BH", bytes(v)) for _, v in c.changes(measurement, "Value")]
        self.assertEqual([flags for flags, _ in values[:20]], [0x07] * 20)
        self.assertEqual([bpm for _, bpm in values[:20]], list(range(1000, 1020)))

    def test_link_end_order(self):
        ways = [  # how the link ends, whether the client gets a reply
            ("Disconnect", lambda c: c.call(device_path(SENSOR_A), DEVICE, "Disconnect")),
            ("DropLink", lambda c: c.control.DropLink(SENSOR_A)),
        ]
        for name, end_link in ways:
            with self.subTest(way=name):
                c = self.client
                c.control.Reset()
                del c.log[:]
                c.discover()
                c.connect(SENSOR_A)
                c.control.SetRate(SENSOR_A, 200.0)
                c.call_wait(MEASUREMENT_A, CHAR, "StartNotify")
                c.pump_until(lambda: c.changes(MEASUREMENT_A, "Value"))
                gatt = gatt_paths(c, SENSOR_A)
                del c.log[:]
                c.pump(0.05)
                end_link(c)
                c.pump_until(lambda: not gatt_paths(c, SENSOR_A))
                c.pump(0.1)
                dev = device_path(SENSOR_A)
                events = [e for e in c.log if not (e[0] == "PropertiesChanged" and "Value" in e[2][1])]
                first = 0
                if name == "Disconnect":
                    self.assertEqual(events[0][:2], ("reply", "Disconnect"))
                    first = 1
                self.assertEqual(events[first][:2], ("PropertiesChanged", dev))
                self.assertEqual(dict(events[first][2][1]), {"Connected": False, "ServicesResolved": False})
                removed = [str(e[2][0]) for e in events[first + 1:] if e[0] == "InterfacesRemoved"]
                self.assertEqual(sorted(removed[:-1]), gatt)
                for child in removed[:-1]:  # children go before their parents
                    parent = child.rsplit("/", 1)[0]
                    if parent != dev:
                        self.assertLess(removed.index(child), removed.index(parent))
                self.assertEqual(events[-1][2], (dev, ["org.bluez.Battery1"]))
                values = [i for i, _ in c.changes(MEASUREMENT_A, "Value")]
                self.assertTrue(values, "notifications should flow until the link ends")
                self.assertLess(max(values), c.log.index(events[first]))
                c.connect(SENSOR_A)  # a fresh link needs a fresh subscription
                self.assertFalse(c.prop(MEASUREMENT_A, CHAR, "Notifying"))

    def test_injected_failures(self):
        c = self.client
        c.discover()
        cases = [  # method, mode, delay ms, call, expected outcome
            ("Connect", "fail", 300, (device_path(SENSOR_A), DEVICE, "Connect"), "org.bluez.Error.Failed"),
            ("Connect", "slow", 300, (device_path(SENSOR_A), DEVICE, "Connect"), "reply"),
            ("ReadValue", "fail", 0, (device_path(SENSOR_A) + "/service0010/char0011", CHAR, "ReadValue", NO_OPTIONS),
             "org.bluez.Error.Failed"),
            ("StartNotify", "hang", 0, (MEASUREMENT_A, CHAR, "StartNotify"), "org.freedesktop.DBus.Error.NoReply"),
            ("Disconnect", "slow", 300, (device_path(SENSOR_A), DEVICE, "Disconnect"), "reply"),
            ("StartDiscovery", "fail", 0, (ADAPTER_PATH, ADAPTER, "StartDiscovery"), "org.bluez.Error.Failed"),
        ]
        for method, mode, delay, call, expected in cases:
            with self.subTest(method=method, mode=mode):
                address = "00:1A:7D:DA:71:13" if method == "StartDiscovery" else SENSOR_A
                c.control.SetFailure(address, method, mode, dbus.UInt32(delay))
                started = time.monotonic()
                outcome = c.call_wait(*call, timeout=1.0)
                elapsed = time.monotonic() - started
                self.assertEqual(outcome[0] if outcome[0] == "reply" else outcome[1], expected)
                self.assertGreaterEqual(elapsed, delay / 1000)
                c.control.SetFailure(address, method, "none", dbus.UInt32(0))
        self.assertEqual(c.call_wait(device_path(SENSOR_A), DEVICE, "Connect")[0], "reply")

    def test_connect_failures_of_real_sensors(self):
        c = self.client
        c.discover()
        connect = (device_path(SENSOR_A), DEVICE, "Connect")
        # A transient failure fails one attempt only; an authentication failure stays.
        c.control.SetFailure(SENSOR_A, "Connect", "transient", dbus.UInt32(0))
        self.assertEqual(c.call_wait(*connect), ("error", "org.bluez.Error.Failed"))
        self.assertEqual(c.call_wait(*connect)[0], "reply")
        c.call_wait(device_path(SENSOR_A), DEVICE, "Disconnect")
        c.control.SetFailure(SENSOR_A, "Connect", "auth", dbus.UInt32(0))
        for _ in range(2):
            self.assertEqual(c.call_wait(*connect), ("error", "org.bluez.Error.AuthenticationFailed"))
        self.assertFalse(c.prop(device_path(SENSOR_A), DEVICE, "Connected"))

    def test_stalled_notifications_resume_after_a_fresh_subscription(self):
        c = self.client
        c.discover()
        c.control.SetRate(SENSOR_A, 20.0)
        c.connect(SENSOR_A)
        values = lambda: len(c.changes(MEASUREMENT_A, "Value"))
        c.call_wait(MEASUREMENT_A, CHAR, "StartNotify")
        c.pump_until(lambda: values() >= 2)
        c.control.StallNotify(SENSOR_A)
        c.pump(0.1)
        stalled_at = values()
        c.call_wait(MEASUREMENT_A, CHAR, "StartNotify")  # the same session: still silent
        c.pump(0.3)
        self.assertEqual(values(), stalled_at)
        self.assertTrue(c.prop(MEASUREMENT_A, CHAR, "Notifying"))
        self.assertTrue(c.prop(device_path(SENSOR_A), DEVICE, "Connected"))
        c.call_wait(MEASUREMENT_A, CHAR, "StopNotify")
        c.call_wait(MEASUREMENT_A, CHAR, "StartNotify")
        c.pump_until(lambda: values() >= stalled_at + 2)

    def test_a_known_sensor_out_of_range(self):
        c = self.client
        absent = "C0:FF:EE:00:00:44"
        c.control.AddSensor(dbus.Dictionary({"Name": "Old Strap", "Address": absent, "InRange": dbus.Boolean(False)},
                                             signature="sv"))
        props = c.managed()[device_path(absent)][DEVICE]
        self.assertNotIn("RSSI", props)
        self.assertTrue(props["Paired"])
        c.discover()
        self.assertEqual(c.changes(device_path(absent), "RSSI"), [])
        pending = c.call(device_path(absent), DEVICE, "Connect")
        c.pump(0.3)
        self.assertEqual(pending, [])
        c.control.SetInRange(absent, True)
        c.pump_until(lambda: pending)
        self.assertEqual(pending[0][0], "reply")

    def test_adapter_power_and_presence(self):
        c = self.client
        c.discover()
        c.connect(SENSOR_A)
        c.control.SetAdapter(True, False)
        c.pump_until(lambda: not gatt_paths(c, SENSOR_A))
        self.assertFalse(c.prop(device_path(SENSOR_A), DEVICE, "Connected"))
        for path, interface, method in [(ADAPTER_PATH, ADAPTER, "StartDiscovery"),
                                        (device_path(SENSOR_A), DEVICE, "Connect")]:
            self.assertEqual(c.call_wait(path, interface, method), ("error", "org.bluez.Error.NotReady"))
        c.control.SetAdapter(False, False)
        self.assertEqual([str(p) for p in c.managed()], ["/org/bluez"])
        c.control.SetAdapter(True, True)
        self.assertTrue(c.prop(ADAPTER_PATH, ADAPTER, "Powered"))
        self.assertNotIn(device_path(SENSOR_A), c.managed())

    def test_reappear_under_new_address(self):
        c = self.client
        c.discover()
        c.connect(SENSOR_A)
        c.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery")
        del c.log[:]
        new = "C0:FF:EE:00:00:11"
        c.control.Reappear(SENSOR_A, new)
        c.pump_until(lambda: device_path(new) in c.added_paths())
        removed = c.index_of(lambda e: e[0] == "InterfacesRemoved" and e[2][0] == device_path(SENSOR_A)
                             and DEVICE in e[2][1])
        self.assertLess(removed, c.index_of(lambda e: e[0] == "InterfacesAdded" and e[2][0] == device_path(new)))
        self.assertEqual(c.prop(device_path(new), DEVICE, "Name"), "Quellmora HR")
        self.assertNotIn(device_path(SENSOR_A), c.managed())


class PrivateBusTest(unittest.TestCase):
    def run_wrapped(self, *args):
        return subprocess.run([str(WITH_PRIVATE_BUS), *args], capture_output=True, text=True, timeout=30)

    def test_exit_status_and_sim_presence(self):
        owned = ("dbus-send --bus=\"$DBUS_SYSTEM_BUS_ADDRESS\" --print-reply=literal --dest=org.freedesktop.DBus "
                 "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.bluez; exit 3")
        cases = [([], "true"), (["--no-sim"], "false")]
        for options, expected in cases:
            with self.subTest(options=options):
                result = self.run_wrapped(*options, "--", "sh", "-c", owned)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(result.stdout.split()[-1], expected)

    def test_nothing_outlives_it(self):
        # The command's parent is with-private-bus; its other children are
        # the bus daemon and the simulator.
        result = self.run_wrapped("--", "sh", "-c", "pgrep -P $PPID | grep -vx $$")
        self.assertEqual(result.returncode, 0, result.stderr)
        pids = [int(p) for p in result.stdout.split()]
        self.assertEqual(len(pids), 2, result.stdout)
        time.sleep(0.2)
        for pid in pids:
            with self.subTest(pid=pid):
                self.assertFalse(_alive(pid))

    def test_signal_stops_everything(self):
        proc = subprocess.Popen([str(WITH_PRIVATE_BUS), "--", "sh", "-c",
                                 'echo "$DBUS_SYSTEM_BUS_ADDRESS"; exec sleep 60'],
                                stdout=subprocess.PIPE, text=True)
        address = proc.stdout.readline().strip()
        socket = address.split("=", 1)[1].split(",")[0]
        proc.terminate()
        self.assertEqual(proc.wait(timeout=10), 128 + 15)
        time.sleep(0.2)
        self.assertFalse(os.path.exists(socket))


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split()[2] != "Z"
    except FileNotFoundError:
        return False

class CrowdTest(unittest.TestCase):
    """--advertisers N: a crowded room of heart-rate sensors."""

    def test_every_advertiser_shows_up_in_one_scan(self):
        private_bus = PrivateBus(sim_args="--advertisers 500")
        try:
            c = Client(private_bus.address)
            c.call_wait(ADAPTER_PATH, ADAPTER, "StartDiscovery")
            crowd = lambda: [p for p in c.added_paths() if "/dev_C0_FF_EE_1" in p]
            c.pump_until(lambda: len(crowd()) == 500, timeout=20)
            last = device_path("C0:FF:EE:10:01:F4")
            self.assertIn(last, crowd())
            self.assertEqual(c.prop(last, DEVICE, "Name"), "Crowd 0500")
            self.assertIn(HR, [str(u) for u in c.prop(last, DEVICE, "UUIDs")])
            c.close()
        finally:
            self.assertEqual(private_bus.close(), 0)


if __name__ == "__main__":
    unittest.main()
