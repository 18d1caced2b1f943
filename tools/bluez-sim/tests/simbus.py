"""Test support: the simulator behind with-private-bus, and a client that
records signals and replies in the order they arrive."""

import pathlib
import subprocess
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

TOOL_DIR = pathlib.Path(__file__).resolve().parent.parent
WITH_PRIVATE_BUS = TOOL_DIR / "with-private-bus"

CHAR = "org.bluez.GattCharacteristic1"
DEVICE = "org.bluez.Device1"
ADAPTER = "org.bluez.Adapter1"
CONTROL = "com.quellmora.Simulator1"

SENSOR_A = "C0:FF:EE:00:00:01"
SENSOR_B = "C0:FF:EE:00:00:02"
LAMP = "C0:FF:EE:00:00:99"

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)


def device_path(address):
    return "/org/bluez/hci0/dev_" + address.replace(":", "_")


class PrivateBus:
    """with-private-bus running a command that prints the bus address and
    waits for its stdin to close."""

    def __init__(self, sim_args=""):
        self.proc = subprocess.Popen(
            [str(WITH_PRIVATE_BUS), "--sim-args", sim_args, "--",
             "sh", "-c", 'echo "$DBUS_SYSTEM_BUS_ADDRESS"; exec cat >/dev/null'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            self.proc.kill()
            raise RuntimeError("with-private-bus printed no address")

    def close(self):
        self.proc.stdin.close()
        status = self.proc.wait(timeout=15)
        self.proc.stdout.close()
        return status


class Client:
    """One bus connection; every signal from org.bluez and every reply to
    an async call lands in self.log in arrival order."""

    def __init__(self, address):
        self.bus = dbus.bus.BusConnection(address)
        self.log = []
        self.bus.add_signal_receiver(self._on_signal, bus_name="org.bluez",
                                     member_keyword="member", path_keyword="path")
        self.control = dbus.Interface(self.obj("/com/quellmora/Simulator"), CONTROL)

    def close(self):
        self.bus.close()

    def obj(self, path):
        return self.bus.get_object("org.bluez", path, introspect=False)

    def _on_signal(self, *args, member=None, path=None):
        self.log.append((member, str(path), args))

    def call(self, path, interface, method, *args, timeout=5.0):
        """Calls without blocking the loop; the outcome becomes a log entry
        ("reply", method, value) or ("error", method, error name)."""
        outcome = []

        def done(*values):
            outcome.append(("reply", values[0] if values else None))
            self.log.append(("reply", method, values[0] if values else None))

        def failed(exc):
            outcome.append(("error", exc.get_dbus_name()))
            self.log.append(("error", method, exc.get_dbus_name()))

        getattr(self.obj(path), method)(*args, dbus_interface=interface, timeout=timeout,
                                        reply_handler=done, error_handler=failed)
        return outcome

    def call_wait(self, path, interface, method, *args, timeout=5.0):
        outcome = self.call(path, interface, method, *args, timeout=timeout)
        self.pump_until(lambda: outcome, timeout + 1)
        return outcome[0]

    def pump(self, seconds):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            context.iteration(False) or time.sleep(0.001)

    def pump_until(self, condition, timeout=3.0):
        end = time.monotonic() + timeout
        context = GLib.MainContext.default()
        while not condition():
            if time.monotonic() > end:
                raise AssertionError("timed out waiting")
            context.iteration(False) or time.sleep(0.001)

    def managed(self):
        return self.obj("/").GetManagedObjects(dbus_interface="org.freedesktop.DBus.ObjectManager")

    def prop(self, path, interface, name):
        return self.obj(path).Get(interface, name, dbus_interface="org.freedesktop.DBus.Properties")

    # -- log queries -------------------------------------------------------

    def changes(self, path, key):
        """(index, value) of every PropertiesChanged of key on path."""
        return [(i, e[2][1][key]) for i, e in enumerate(self.log)
                if e[0] == "PropertiesChanged" and e[1] == path and key in e[2][1]]

    def index_of(self, predicate):
        for i, entry in enumerate(self.log):
            if predicate(entry):
                return i
        raise AssertionError("no such log entry")

    def added_paths(self):
        return [str(e[2][0]) for e in self.log if e[0] == "InterfacesAdded"]

    def connect(self, address):
        assert self.call_wait(device_path(address), DEVICE, "Connect")[0] == "reply"

    def discover(self):
        """Discovery until every default device is known."""
        self.call_wait("/org/bluez/hci0", ADAPTER, "StartDiscovery")
        paths = {device_path(a) for a in (SENSOR_A, SENSOR_B, LAMP)}
        self.pump_until(lambda: paths <= set(self.added_paths()))
        self.call_wait("/org/bluez/hci0", ADAPTER, "StopDiscovery")
