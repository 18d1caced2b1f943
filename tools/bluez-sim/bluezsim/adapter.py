"""org.bluez.Adapter1 at /org/bluez/hci0: power, discovery and the devices
it has found."""

import dbus
import dbus.service
from gi.repository import GLib

from . import errors
from .busobject import BusObject
from .device import Device
from .scenario import uuid16

ADAPTER = "org.bluez.Adapter1"
ADAPTER_PATH = "/org/bluez/hci0"

FIRST_ADVERT_MS = 100
ADVERT_INTERVAL_MS = 1000

FILTER_KEYS = {"UUIDs", "RSSI", "Pathloss", "Transport", "DuplicateData", "Discoverable", "Pattern"}


def full_uuid(text):
    text = str(text).lower()
    if len(text) <= 4:
        return uuid16(int(text, 16))
    if len(text) == 8:
        return text + uuid16(0)[8:]
    return text


class Adapter(BusObject):
    def __init__(self, sim, address, name, powered):
        super().__init__(sim.tree, ADAPTER_PATH)
        self.sim = sim
        self.address = address
        self.devices = {}  # address -> Device
        self.clients = {}  # bus name -> discovery filter (dict) of a running discovery
        self.filters = {}  # bus name -> filter set before StartDiscovery
        self.advert_source = None
        self.blocked = False  # by rfkill: powered off, and powering on fails
        self.interfaces[ADAPTER] = {
            "Address": dbus.String(address),
            "AddressType": dbus.String("public"),
            "Name": dbus.String(name),
            "Alias": dbus.String(name),
            "Class": dbus.UInt32(0x7C010C),
            "Powered": dbus.Boolean(powered),
            "PowerState": dbus.String("on" if powered else "off"),
            "Discoverable": dbus.Boolean(False),
            "DiscoverableTimeout": dbus.UInt32(180),
            "Pairable": dbus.Boolean(True),
            "PairableTimeout": dbus.UInt32(0),
            "Discovering": dbus.Boolean(False),
            "UUIDs": dbus.Array(["00001801-0000-1000-8000-00805f9b34fb",
                                 "00001800-0000-1000-8000-00805f9b34fb"], signature="s"),
            "Modalias": dbus.String("usb:v1D6Bp0246d0542"),
            "Roles": dbus.Array(["central", "peripheral"], signature="s"),
        }
        self.writable(ADAPTER, "Powered", self._write_powered)
        self.writable(ADAPTER, "Alias", lambda v: self.update(
            ADAPTER, {"Alias": dbus.String(v or self.prop(ADAPTER, "Name"))}))
        self.writable(ADAPTER, "Discoverable", lambda v: self.update(ADAPTER, {"Discoverable": dbus.Boolean(v)}))
        self.writable(ADAPTER, "Pairable", lambda v: self.update(ADAPTER, {"Pairable": dbus.Boolean(v)}))

    @property
    def powered(self):
        return bool(self.prop(ADAPTER, "Powered"))

    # -- power ----------------------------------------------------------------

    def _write_powered(self, value):
        if value and self.blocked:
            raise errors.blocked()
        self.set_powered(bool(value))

    def set_powered(self, on):
        if not on:
            self.drop_all_links()
            self._end_discovery()
        else:
            self.blocked = False
        state = "on" if on else "off-blocked" if self.blocked else "off"
        self.update(ADAPTER, {"Powered": dbus.Boolean(on), "PowerState": dbus.String(state)})

    def set_blocked(self, blocked):
        """rfkill blocks the radio: it goes off and stays off until unblocked."""
        self.blocked = blocked
        self.set_powered(False)

    def drop_all_links(self):
        for device in list(self.devices.values()):
            device.drop_link()

    def shut_down(self):
        """Before the adapter goes away: links, discovery, then the devices."""
        self.drop_all_links()
        self._end_discovery()
        self.filters.clear()
        for address in list(self.devices):
            self.forget(address)

    # -- discovery ------------------------------------------------------------

    @dbus.service.method(ADAPTER, in_signature="", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def StartDiscovery(self, reply, error, sender=None):
        if not self.powered:
            raise errors.not_ready()
        if sender in self.clients:
            raise errors.in_progress("Operation already in progress")

        def proceed():
            if not self.powered:
                error(errors.not_ready())
                return
            reply()
            self.begin_discovery(sender)

        self.sim.failures.run(self.address, "StartDiscovery", proceed, error)

    @dbus.service.method(ADAPTER, in_signature="", out_signature="", sender_keyword="sender")
    def StopDiscovery(self, sender=None):
        if sender not in self.clients:
            raise errors.failed("No discovery started")
        self.client_gone(sender)

    def begin_discovery(self, client):
        """Discovery runs while at least one client wants it."""
        self.clients[client] = self.filters.get(client)
        if len(self.clients) == 1:
            self.update(ADAPTER, {"Discovering": dbus.Boolean(True)})
            self.advert_source = GLib.timeout_add(FIRST_ADVERT_MS, self._first_adverts)

    @dbus.service.method(ADAPTER, in_signature="a{sv}", out_signature="", sender_keyword="sender")
    def SetDiscoveryFilter(self, properties, sender=None):
        unknown = set(properties) - FILTER_KEYS
        if unknown:
            raise errors.invalid_arguments()
        transport = str(properties.get("Transport", "auto"))
        if transport not in ("auto", "le", "bredr"):
            raise errors.invalid_arguments()
        if properties:
            self.filters[sender] = dict(properties)
        else:
            self.filters.pop(sender, None)
        if sender in self.clients:
            self.clients[sender] = self.filters.get(sender)

    @dbus.service.method(ADAPTER, in_signature="", out_signature="as")
    def GetDiscoveryFilters(self):
        return dbus.Array(sorted(FILTER_KEYS), signature="s")

    @dbus.service.method(ADAPTER, in_signature="o", out_signature="")
    def RemoveDevice(self, path):
        for address, device in self.devices.items():
            if device.path == path:
                self.forget(address)
                return
        raise errors.does_not_exist()

    def client_gone(self, name):
        """A client stopped discovery or left the bus."""
        if name in self.clients:
            del self.clients[name]
            if not self.clients:
                self._end_discovery()

    def _end_discovery(self):
        self.clients.clear()
        if self.advert_source is not None:
            GLib.source_remove(self.advert_source)
            self.advert_source = None
        if self.prop(ADAPTER, "Discovering"):
            self.update(ADAPTER, {"Discovering": dbus.Boolean(False)})
            for device in self.devices.values():
                device.forget_rssi()

    @property
    def discovering(self):
        return bool(self.clients)

    def _first_adverts(self):
        self.advertise_all()
        self.advert_source = GLib.timeout_add(ADVERT_INTERVAL_MS, self._periodic_adverts)
        return False

    def _periodic_adverts(self):
        self.advertise_all()
        return True

    def advertise_all(self):
        for sensor in list(self.sim.sensors):
            self.advertise(sensor)

    def advertise_soon(self, sensor):
        """A sensor that starts advertising mid-scan shows up within a moment."""
        if self.discovering:
            GLib.timeout_add(FIRST_ADVERT_MS, lambda: self.advertise(sensor) and False)

    def advertise(self, sensor):
        """One advertisement heard: a new device appears, a known one gets a
        fresh RSSI. Connected peripherals do not advertise."""
        if not self.discovering or sensor not in self.sim.sensors or not sensor.reachable:
            return False
        device = self.devices.get(sensor.address)
        if device is not None and (device.connected or device.pending_connect):
            return False
        rssi = sensor.next_rssi() if device is not None else sensor.rssi
        if not any(self._matches(f, sensor, rssi) for f in self.clients.values()):
            return False
        if device is None:
            device = Device(self.sim, self, sensor)
            sensor.device = device
            self.devices[sensor.address] = device
            self.tree.add(device)
        else:
            device.advertised(rssi, self._duplicates_wanted())
        return False

    def _duplicates_wanted(self):
        return any(f and bool(f.get("DuplicateData", False)) for f in self.clients.values())

    @staticmethod
    def _matches(flt, sensor, rssi):
        if not flt:
            return True
        if str(flt.get("Transport", "auto")) == "bredr":
            return False
        if "RSSI" in flt and rssi < int(flt["RSSI"]):
            return False
        wanted = [full_uuid(u) for u in flt.get("UUIDs", [])]
        if wanted and not set(wanted) & set(sensor.config.advertised_uuids()):
            return False
        pattern = str(flt.get("Pattern", ""))
        if pattern and not (sensor.address.startswith(pattern) or sensor.config.Name.startswith(pattern)):
            return False
        return True

    # -- devices ----------------------------------------------------------------

    def know(self, sensor):
        """BlueZ has kept a device object of an earlier pairing."""
        if sensor.address in self.devices:
            return
        device = Device(self.sim, self, sensor)
        sensor.device = device
        self.devices[sensor.address] = device
        self.tree.add(device)

    def forget(self, address):
        device = self.devices.pop(address, None)
        if device is None:
            return
        device.drop_link()
        self.tree.remove(device)
        if device.sensor.device is device:
            device.sensor.device = None
