"""com.quellmora.Simulator1 at /com/quellmora/Simulator: how tests steer
the simulated world."""

import dbus
import dbus.service

from . import errors
from .heart import CONTACT_FLAGS
from .broadcast import STATES
from .scenario import sensor_from_dict

CONTROL = "com.quellmora.Simulator1"
CONTROL_PATH = "/com/quellmora/Simulator"


def plain(value):
    """dbus-python values to plain Python, for the scenario code."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.ByteArray, bytes)):
        return bytes(value)
    if isinstance(value, dbus.Dictionary):
        return {plain(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Array):
        return [plain(v) for v in value]
    if isinstance(value, dbus.String):
        return str(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, int):
        return int(value)
    return value


class Control(dbus.service.Object):
    def __init__(self, sim, quit_loop):
        super().__init__(sim.conn, CONTROL_PATH)
        self.sim = sim
        self.quit_loop = quit_loop

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Reset(self):
        self.sim.reset()

    @dbus.service.method(CONTROL, in_signature="a{sv}", out_signature="s")
    def AddSensor(self, config):
        try:
            parsed = sensor_from_dict(plain(config))
        except (ValueError, TypeError) as exc:
            raise errors.invalid_arguments(str(exc))
        return self.sim.add_sensor(parsed).address

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def RemoveSensor(self, address):
        self.sim.remove_sensor(address)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def DropLink(self, address):
        self.sim.drop_link(address)

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def Reappear(self, old_address, new_address):
        self.sim.reappear(old_address, new_address)

    @dbus.service.method(CONTROL, in_signature="sd", out_signature="")
    def SetRate(self, address, hz):
        self.sim.sensor(address).notifier.set_rate(hz)

    @dbus.service.method(CONTROL, in_signature="say", out_signature="")
    def SendMeasurement(self, address, value):
        sensor = self.sim.sensor(address)
        if not sensor.subscribed():
            raise errors.failed("Not notifying")
        sensor.measurement_characteristic().push_value(bytes(value))
        sensor.sent += 1

    @dbus.service.method(CONTROL, in_signature="sb", out_signature="")
    def SetNotifyPaused(self, address, paused):
        sensor = self.sim.sensor(address)
        sensor.paused = bool(paused)
        sensor.update_notifier()

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def SetContact(self, address, contact):
        if contact not in CONTACT_FLAGS:
            raise errors.invalid_arguments(f"unknown contact {contact!r}")
        self.sim.sensor(address).contact = str(contact)

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def SetAcquireNotify(self, address, mode):
        if mode not in ("offer", "refuse", "absent"):
            raise errors.invalid_arguments(f"unknown mode {mode!r}")
        self.sim.sensor(address).acquire_notify = str(mode)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def StallNotify(self, address):
        sensor = self.sim.sensor(address)
        sensor.stalled = True
        sensor.update_notifier()

    @dbus.service.method(CONTROL, in_signature="sb", out_signature="")
    def SetInRange(self, address, in_range):
        self.sim.set_in_range(address, bool(in_range))

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def SetBroadcast(self, address, state):
        sensor = self.sim.sensor(address)
        if sensor.broadcast is None:
            raise errors.invalid_arguments("not a broadcasting sensor")
        if state not in STATES:
            raise errors.invalid_arguments(f"unknown state {state!r}")
        sensor.broadcast.state = str(state)

    @dbus.service.method(CONTROL, in_signature="sb", out_signature="")
    def SetLinkedElsewhere(self, address, linked):
        self.sim.set_linked_elsewhere(address, bool(linked))

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def SetBlocked(self, blocked):
        if self.sim.adapter is None:
            raise errors.does_not_exist()
        self.sim.adapter.set_blocked(bool(blocked))

    @dbus.service.method(CONTROL, in_signature="sssu", out_signature="")
    def SetFailure(self, address, method, mode, delay_ms):
        self.sim.failures.set(str(address), str(method), str(mode), int(delay_ms))

    @dbus.service.method(CONTROL, in_signature="bb", out_signature="")
    def SetAdapter(self, present, powered):
        self.sim.set_adapter(bool(present), bool(powered))

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def HoldDiscovery(self, on):
        self.sim.hold_discovery(bool(on))

    @dbus.service.method(CONTROL, in_signature="sy", out_signature="")
    def SetBattery(self, address, percent):
        self.sim.set_battery(address, int(percent))

    @dbus.service.method(CONTROL, in_signature="", out_signature="a{sv}")
    def Stats(self):
        return self.sim.stats()

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Quit(self):
        self.quit_loop()
