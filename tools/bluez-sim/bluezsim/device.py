"""org.bluez.Device1: a discovered peripheral, its link and its GATT tree."""

import dbus
import dbus.service
from gi.repository import GLib

from . import errors
from .broadcast import manufacturer_data
from .busobject import BusObject
from .gatt import SensorGatt

DEVICE = "org.bluez.Device1"
BATTERY = "org.bluez.Battery1"

# Time between Connected=true and the GATT tree being ready.
RESOLVE_DELAY_MS = 40

ABORTED = "le-connection-abort-by-local"


def device_path(adapter_path, address):
    return "%s/dev_%s" % (adapter_path, address.replace(":", "_"))


def byte_dict(values, key_type, signature):
    return dbus.Dictionary({key_type(k): dbus.ByteArray(v) for k, v in values.items()},
                           signature=signature)


class Device(BusObject):
    def __init__(self, sim, adapter, sensor):
        super().__init__(sim.tree, device_path(adapter.path, sensor.address))
        self.sim = sim
        self.adapter = adapter
        self.sensor = sensor
        self.address = sensor.address
        self.connected = False
        self.pending_connect = None  # (reply, error) of a Connect not yet answered
        self.gatt = None
        self.interfaces[DEVICE] = self._initial_properties()
        self.writable(DEVICE, "Alias", self._set_alias)
        self.writable(DEVICE, "Trusted", lambda v: self.update(DEVICE, {"Trusted": dbus.Boolean(v)}))
        self.writable(DEVICE, "Blocked", lambda v: self.update(DEVICE, {"Blocked": dbus.Boolean(v)}))

    def _initial_properties(self):
        config = self.sensor.config
        props = {
            "Address": dbus.String(self.address),
            "AddressType": dbus.String(config.AddressType),
            "Name": dbus.String(config.Name),
            "Alias": dbus.String(config.Name),
            "Paired": dbus.Boolean(False),
            "Trusted": dbus.Boolean(False),
            "Blocked": dbus.Boolean(False),
            "LegacyPairing": dbus.Boolean(False),
            "Connected": dbus.Boolean(False),
            "UUIDs": dbus.Array(config.advertised_uuids(), signature="s"),
            "Adapter": dbus.ObjectPath(self.adapter.path),
            "ServicesResolved": dbus.Boolean(False),
            "AdvertisingFlags": dbus.ByteArray(b"\x06"),
        }
        if self.sensor.in_range:
            props["RSSI"] = dbus.Int16(self.sensor.rssi)
        else:
            # Known from an earlier pairing, not heard since: no signal at all.
            props["Paired"] = dbus.Boolean(True)
            props["Trusted"] = dbus.Boolean(True)
        # BlueZ leaves these out entirely when the advertisement has none.
        advertised = manufacturer_data(self.sensor, fresh=False)
        if advertised:
            props["ManufacturerData"] = byte_dict(advertised, dbus.UInt16, "qv")
        if config.service_data():
            props["ServiceData"] = byte_dict(config.service_data(), dbus.String, "sv")
        return props

    def _set_alias(self, value):
        self.update(DEVICE, {"Alias": dbus.String(value or self.sensor.config.Name)})

    # -- advertising --------------------------------------------------------------

    def advertised(self, rssi, duplicates=False):
        """One advertisement heard. BlueZ signals advertised data only when it
        changed, unless a discovery filter asked for duplicates."""
        changes = {"RSSI": dbus.Int16(rssi)}
        advertised = manufacturer_data(self.sensor, fresh=True)
        if advertised:
            changes["ManufacturerData"] = byte_dict(advertised, dbus.UInt16, "qv")
        service_data = self.sensor.config.service_data()
        if service_data:
            changes["ServiceData"] = byte_dict(service_data, dbus.String, "sv")
        always = ("ManufacturerData", "ServiceData") if duplicates else ()
        self.update(DEVICE, changes, always=always)

    def forget_rssi(self):
        """BlueZ invalidates RSSI when discovery ends."""
        self.update(DEVICE, {}, invalidated=["RSSI"])

    # -- link ---------------------------------------------------------------------

    @dbus.service.method(DEVICE, in_signature="", out_signature="",
                         async_callbacks=("reply", "error"))
    def Connect(self, reply, error):
        if not self.adapter.powered:
            raise errors.not_ready()
        if self.connected and self.pending_connect is None:
            raise errors.already_connected()
        if self.pending_connect is not None:
            raise errors.in_progress()
        attempt = (reply, error)
        self.pending_connect = attempt

        def fail(exc):
            if self.pending_connect is attempt:
                self.pending_connect = None
                error(exc)

        def proceed():
            # A sensor out of range never answers; the attempt goes on until it is back.
            if self.pending_connect is attempt and self.sensor.reachable:
                self._establish_link()

        self.sim.failures.run(self.address, "Connect", proceed, fail)

    def came_into_range(self):
        if self.pending_connect is not None and not self.connected and self.sensor.reachable:
            self._establish_link()

    def _establish_link(self):
        self.connected = True
        self.sensor.warm_up_left = self.sensor.config.WarmUp
        self.update(DEVICE, {"Connected": dbus.Boolean(True)})
        GLib.timeout_add(RESOLVE_DELAY_MS, self._resolve_services)

    def _resolve_services(self):
        if not self.connected or self.gatt is not None:
            return False
        self.gatt = SensorGatt(self.tree, self)
        for obj in self.gatt.build():
            self.tree.add(obj)
        uuids = list(self.prop(DEVICE, "UUIDs"))
        uuids += [u for u in self.gatt.service_uuids() if u not in uuids]
        self.update(DEVICE, {"UUIDs": dbus.Array(uuids, signature="s")})
        self.update(DEVICE, {"ServicesResolved": dbus.Boolean(True)})
        config = self.sensor.config
        if config.Battery is not None and not config.BatteryAsGatt:
            self.tree.add_interface(self, BATTERY, {"Percentage": dbus.Byte(self.sensor.battery)})
        if self.pending_connect is not None:
            reply, _ = self.pending_connect
            self.pending_connect = None
            reply()
        return False

    @dbus.service.method(DEVICE, in_signature="", out_signature="",
                         async_callbacks=("reply", "error"))
    def Disconnect(self, reply, error):
        if not self.connected and self.pending_connect is None:
            raise errors.not_connected()

        def proceed():
            reply()
            self.drop_link()

        self.sim.failures.run(self.address, "Disconnect", proceed, error)

    def drop_link(self):
        """The link ends: Connected and ServicesResolved turn false in one
        signal, then the GATT objects and Battery1 go away."""
        if self.pending_connect is not None:
            _, error = self.pending_connect
            self.pending_connect = None
            error(errors.failed(ABORTED))
        if not self.connected:
            return
        self.connected = False
        self.sensor.notifier.stop()
        if self.gatt is not None:
            for char in self.gatt.characteristics():
                char.release_acquired()
        self.update(DEVICE, {"Connected": dbus.Boolean(False),
                             "ServicesResolved": dbus.Boolean(False)})
        if self.gatt is not None:
            for obj in reversed(self.gatt.objects):
                self.tree.remove(obj)
            self.gatt = None
        self.tree.remove_interface(self, BATTERY)

    def notifying_changed(self, char):
        if self.gatt is not None and char is self.gatt.measurement:
            self.sensor.update_notifier()

    def set_battery(self, percent):
        if BATTERY in self.interfaces:
            self.update(BATTERY, {"Percentage": dbus.Byte(percent)})
        elif self.gatt is not None and self.gatt.battery_level is not None:
            char = self.gatt.battery_level
            if char.notifying:
                char.push_value(bytes([percent]))
