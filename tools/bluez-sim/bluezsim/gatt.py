"""The GATT tree of a connected sensor: services, characteristics and the
notification descriptor, at BlueZ's handle-numbered object paths."""

import select
import socket

import dbus
import dbus.service
from gi.repository import GLib

from . import errors
from .busobject import BusObject, PROPERTIES, send_signal
from .scenario import uuid16

SERVICE = "org.bluez.GattService1"
CHARACTERISTIC = "org.bluez.GattCharacteristic1"
DESCRIPTOR = "org.bluez.GattDescriptor1"

HEART_RATE_MEASUREMENT = uuid16(0x2A37)
BATTERY_LEVEL = uuid16(0x2A19)


class GattService(BusObject):
    def __init__(self, tree, device, handle, uuid):
        super().__init__(tree, "%s/service%04x" % (device.path, handle))
        self.interfaces[SERVICE] = {
            "UUID": dbus.String(uuid),
            "Device": dbus.ObjectPath(device.path),
            "Primary": dbus.Boolean(True),
            "Includes": dbus.Array([], signature="o"),
            "Handle": dbus.UInt16(handle),
        }


class GattDescriptor(BusObject):
    def __init__(self, tree, characteristic, handle, uuid):
        super().__init__(tree, "%s/desc%04x" % (characteristic.path, handle))
        self.interfaces[DESCRIPTOR] = {
            "UUID": dbus.String(uuid),
            "Characteristic": dbus.ObjectPath(characteristic.path),
            "Value": dbus.ByteArray(b""),
            "Handle": dbus.UInt16(handle),
        }


class GattCharacteristic(BusObject):
    """read_value: callable giving the current bytes for ReadValue."""

    def __init__(self, tree, device, service, handle, uuid, flags, read_value=None):
        super().__init__(tree, "%s/char%04x" % (service.path, handle))
        self.device = device
        self.uuid = uuid
        self.flags = list(flags)
        self.read_value = read_value
        self.subscribers = set()
        self.acquired = None  # (socket, GLib watch) of the AcquireNotify holder
        props = {
            "UUID": dbus.String(uuid),
            "Service": dbus.ObjectPath(service.path),
            "Value": dbus.ByteArray(b""),
            "Flags": dbus.Array(self.flags, signature="s"),
            "Handle": dbus.UInt16(handle),
            "MTU": dbus.UInt16(247),
        }
        if self.can_notify():
            props["Notifying"] = dbus.Boolean(False)
            if device.sensor.acquire_notify != "absent":
                props["NotifyAcquired"] = dbus.Boolean(False)
        self.interfaces[CHARACTERISTIC] = props

    def can_notify(self):
        return "notify" in self.flags or "indicate" in self.flags

    @property
    def notifying(self):
        return bool(self.subscribers) or self.acquired is not None

    def push_value(self, value):
        """BlueZ announces every read and notification as a change of Value,
        even when the bytes are the same as before; while a client holds the
        AcquireNotify socket, notifications go only to that socket."""
        if self.acquired is not None:
            try:
                self.acquired[0].send(bytes(value))
                return
            except BlockingIOError:
                return  # a holder that does not read loses values, as with BlueZ
            except OSError:
                self.release_acquired()
        data = dbus.ByteArray(value)
        self.interfaces[CHARACTERISTIC]["Value"] = data
        send_signal(self.connection, self.path, PROPERTIES, "PropertiesChanged", "sa{sv}as",
                    CHARACTERISTIC, {"Value": data}, [])

    def drop_subscriber(self, sender):
        if sender in self.subscribers:
            self.subscribers.discard(sender)
            self._notifying_changed()

    def release_acquired(self, watching=True):
        """Closes our end of the socket: the holder reads the end of the stream."""
        if self.acquired is None:
            return
        sock, watch = self.acquired
        self.acquired = None
        if watching:
            GLib.source_remove(watch)
        sock.close()
        self.update(CHARACTERISTIC, {"NotifyAcquired": dbus.Boolean(False)})
        self._notifying_changed()

    def _notifying_changed(self):
        self.update(CHARACTERISTIC, {"Notifying": dbus.Boolean(self.notifying)})
        self.device.notifying_changed(self)

    @dbus.service.method(CHARACTERISTIC, in_signature="a{sv}", out_signature="ay",
                         async_callbacks=("reply", "error"))
    def ReadValue(self, options, reply, error):
        if "read" not in self.flags:
            raise errors.not_permitted("Read not permitted")
        offset = int(options.get("offset", 0))

        def proceed():
            if not self.device.connected:
                error(errors.failed("Not connected"))
                return
            value = self.read_value()
            if offset > len(value):
                error(errors.invalid_offset())
                return
            self.push_value(value)
            reply(dbus.ByteArray(value[offset:]))

        self.device.sim.failures.run(self.device.address, "ReadValue", proceed, error)

    @dbus.service.method(CHARACTERISTIC, in_signature="aya{sv}", out_signature="")
    def WriteValue(self, value, options):
        raise errors.not_permitted("Write not permitted")

    @dbus.service.method(CHARACTERISTIC, in_signature="", out_signature="",
                         sender_keyword="sender", async_callbacks=("reply", "error"))
    def StartNotify(self, reply, error, sender=None):
        if not self.can_notify():
            raise errors.not_supported()
        if sender in self.subscribers:
            reply()
            return
        if self.acquired is not None:
            raise errors.not_permitted("Notify acquired")

        def proceed():
            if not self.device.connected:
                error(errors.failed("Not connected"))
                return
            reply()
            self.subscribers.add(sender)
            if self is self.device.sensor.measurement_characteristic():
                # A sensor told afresh to notify starts again.
                self.device.sensor.stalled = False
            if len(self.subscribers) == 1:
                self._notifying_changed()
            else:
                self.device.notifying_changed(self)

        self.device.sim.failures.run(self.device.address, "StartNotify", proceed, error)

    @dbus.service.method(CHARACTERISTIC, in_signature="a{sv}", out_signature="hq",
                         async_callbacks=("reply", "error"))
    def AcquireNotify(self, options, reply, error):
        """One holder at a time, never beside StartNotify sessions; the holder
        closing its end, or the link ending, ends the subscription."""
        if not self.can_notify():
            raise errors.not_supported()
        mode = self.device.sensor.acquire_notify
        if mode == "absent":
            raise errors.unknown_method("AcquireNotify", "a{sv}", CHARACTERISTIC)
        self._reap_closed_holder()
        if mode == "refuse" or self.acquired is not None:
            raise errors.not_permitted("Notify acquired")
        if self.subscribers:
            raise errors.in_progress()

        def proceed():
            if not self.device.connected:
                error(errors.failed("Not connected"))
                return
            if self.acquired is not None:
                error(errors.not_permitted("Notify acquired"))
                return
            ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            ours.setblocking(False)
            watch = GLib.io_add_watch(ours.fileno(), GLib.IO_HUP | GLib.IO_ERR | GLib.IO_IN,
                                      self._holder_gone)
            self.acquired = (ours, watch)
            if self is self.device.sensor.measurement_characteristic():
                self.device.sensor.stalled = False  # a fresh subscription
            reply(dbus.types.UnixFd(theirs.fileno()), dbus.UInt16(self.prop(CHARACTERISTIC, "MTU")))
            theirs.close()
            self.update(CHARACTERISTIC, {"NotifyAcquired": dbus.Boolean(True)})
            self._notifying_changed()

        self.device.sim.failures.run(self.device.address, "AcquireNotify", proceed, error)

    def _reap_closed_holder(self):
        """A holder that closed its end just now is gone, even before its
        hang-up is dispatched."""
        if self.acquired is not None:
            poller = select.poll()
            poller.register(self.acquired[0].fileno(), select.POLLIN)
            if any(event & select.POLLHUP for _, event in poller.poll(0)):
                self.release_acquired()

    def _holder_gone(self, fd, condition):
        self.release_acquired(watching=False)
        return False

    @dbus.service.method(CHARACTERISTIC, in_signature="", out_signature="",
                         sender_keyword="sender", async_callbacks=("reply", "error"))
    def StopNotify(self, reply, error, sender=None):
        if sender not in self.subscribers:
            raise errors.failed("No notify session started")
        reply()
        self.drop_subscriber(sender)


class SensorGatt:
    """Builds and holds the exported GATT objects of one device."""

    def __init__(self, tree, device):
        self.tree = tree
        self.device = device
        self.objects = []
        self.measurement = None
        self.battery_level = None
        self.next_handle = 0x000a

    def service_uuids(self):
        """Every primary service, the hidden Battery Service included: BlueZ
        lists them all in Device1.UUIDs once resolved."""
        config = self.device.sensor.config
        uuids = []
        if config.HeartRate:
            uuids.append(uuid16(0x180D))
        uuids.append(uuid16(0x180A))
        if config.Battery is not None:
            uuids.append(uuid16(0x180F))
        if not config.HeartRate:
            uuids.extend(u for u in config.advertised_uuids() if u not in uuids)
        return uuids

    def build(self):
        config = self.device.sensor.config
        if config.HeartRate:
            service = self._service(0x180D)
            self.measurement = self._characteristic(service, 0x2A37, ["notify"], None, with_ccc=True)
            self._characteristic(service, 0x2A38, ["read"], lambda: bytes([config.BodySensorLocation]))
        service = self._service(0x180A)
        for short, text in ((0x2A29, config.Manufacturer), (0x2A24, config.Model), (0x2A26, config.Firmware)):
            self._characteristic(service, short, ["read"], lambda t=text: t.encode())
        if config.Battery is not None and config.BatteryAsGatt:
            service = self._service(0x180F)
            self.battery_level = self._characteristic(
                service, 0x2A19, ["read", "notify"],
                lambda: bytes([self.device.sensor.battery]), with_ccc=True)
        if not config.HeartRate:
            for uuid in config.advertised_uuids():
                service = self._service_uuid(uuid)
                self._characteristic(service, None, ["read"], lambda: b"\x00", uuid=uuid[:4] + "0001" + uuid[8:])
        return self.objects

    def _take_handle(self):
        handle = self.next_handle
        self.next_handle += 1
        return handle

    def _service(self, short):
        return self._service_uuid(uuid16(short))

    def _service_uuid(self, uuid):
        service = GattService(self.tree, self.device, self._take_handle(), uuid)
        self.objects.append(service)
        return service

    def _characteristic(self, service, short, flags, read_value, with_ccc=False, uuid=None):
        handle = self._take_handle()
        self._take_handle()  # the value handle
        char = GattCharacteristic(self.tree, self.device, service, handle, uuid or uuid16(short),
                                  flags, read_value)
        self.objects.append(char)
        if with_ccc:
            self.objects.append(GattDescriptor(self.tree, char, self._take_handle(), uuid16(0x2902)))
        return char

    def characteristics(self):
        return [o for o in self.objects if isinstance(o, GattCharacteristic)]
