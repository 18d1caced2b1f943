"""The simulated world: the object tree, the adapter, the sensors in range."""

import dataclasses

import dbus
import dbus.service

from . import errors
from .adapter import Adapter
from .busobject import BusObject, ObjectTree
from .failures import Failures
from .sensor import Sensor

AGENT_MANAGER = "org.bluez.AgentManager1"
PROFILE_MANAGER = "org.bluez.ProfileManager1"
HELD = "simulator"  # discovery client name of HoldDiscovery


class BluezRoot(BusObject):
    """/org/bluez as BlueZ exports it; clients looking for adapters must
    skip it. Agents are accepted and never called."""

    def __init__(self, tree):
        super().__init__(tree, "/org/bluez")
        self.interfaces[AGENT_MANAGER] = {}
        self.interfaces[PROFILE_MANAGER] = {}

    @dbus.service.method(AGENT_MANAGER, in_signature="os", out_signature="")
    def RegisterAgent(self, agent, capability):
        pass

    @dbus.service.method(AGENT_MANAGER, in_signature="o", out_signature="")
    def UnregisterAgent(self, agent):
        pass

    @dbus.service.method(AGENT_MANAGER, in_signature="o", out_signature="")
    def RequestDefaultAgent(self, agent):
        pass


class Simulator:
    def __init__(self, conn, scenario, stamp=False, rate=None):
        self.conn = conn
        self.scenario = scenario
        self.stamp = stamp
        self.rate = rate
        self.failures = Failures()
        self.tree = ObjectTree(conn, self.failures)
        self.tree.add(BluezRoot(self.tree))
        self.sensors = []
        self.adapter = None
        self._load()

    def _load(self):
        for config in self.scenario.sensors:
            config = dataclasses.replace(config)
            if self.rate is not None:
                config.Rate = self.rate
            self.sensors.append(Sensor(config, self.stamp))
        self.set_adapter(self.scenario.adapter_present, self.scenario.powered)

    def reset(self):
        """Back to the start: the adapter stays if the scenario has one, but
        every link, discovery and known device is gone."""
        self.failures.clear()
        if self.adapter is not None:
            self.adapter.shut_down()
            if self.adapter.blocked:
                self.adapter.set_blocked(False)
        for sensor in self.sensors:
            sensor.notifier.stop()
        self.sensors = []
        self._load()

    # -- adapter --------------------------------------------------------------

    def set_adapter(self, present, powered):
        if not present:
            self._remove_adapter()
            return
        if self.adapter is None:
            self.adapter = Adapter(self, self.scenario.adapter_address,
                                   self.scenario.adapter_name, powered)
            self.tree.add(self.adapter)
            for sensor in self.sensors:
                if not sensor.in_range:
                    self.adapter.know(sensor)
        elif self.adapter.powered != powered:
            self.adapter.set_powered(powered)

    def _remove_adapter(self):
        if self.adapter is not None:
            self.adapter.shut_down()
            self.tree.remove(self.adapter)
            self.adapter = None

    # -- sensors ----------------------------------------------------------------

    def sensor(self, address):
        for sensor in self.sensors:
            if sensor.address == address.upper():
                return sensor
        raise errors.does_not_exist()

    def add_sensor(self, config):
        if any(s.address == config.Address for s in self.sensors):
            raise errors.BluezError("org.bluez.Error.AlreadyExists", "Already Exists")
        sensor = Sensor(config, self.stamp)
        self.sensors.append(sensor)
        if self.adapter is not None:
            if sensor.in_range:
                self.adapter.advertise_soon(sensor)
            else:
                self.adapter.know(sensor)
        return sensor

    def set_in_range(self, address, in_range):
        """Out of range the link ends and advertising stops; BlueZ keeps the device."""
        sensor = self.sensor(address)
        sensor.in_range = in_range
        if sensor.device is not None:
            if in_range:
                sensor.device.came_into_range()
            else:
                sensor.device.drop_link()
        if in_range and self.adapter is not None:
            self.adapter.advertise_soon(sensor)

    def set_linked_elsewhere(self, address, linked):
        """A phone or watch takes the sensor: our link ends, advertising
        stops and a Connect waits; once it lets go, the sensor is back."""
        sensor = self.sensor(address)
        sensor.linked_elsewhere = linked
        if sensor.device is not None:
            if linked:
                sensor.device.drop_link()
            else:
                sensor.device.came_into_range()
        if not linked and self.adapter is not None:
            self.adapter.advertise_soon(sensor)

    def remove_sensor(self, address):
        sensor = self.sensor(address)
        self._forget_device(sensor)
        sensor.notifier.stop()
        self.sensors.remove(sensor)

    def drop_link(self, address):
        sensor = self.sensor(address)
        if sensor.device is not None:
            sensor.device.drop_link()

    def reappear(self, old, new):
        sensor = self.sensor(old)
        new = new.upper()
        if new != sensor.address and any(s.address == new for s in self.sensors):
            raise errors.BluezError("org.bluez.Error.AlreadyExists", "Already Exists")
        self._forget_device(sensor)
        sensor.address = new
        if self.adapter is not None:
            self.adapter.advertise_soon(sensor)

    def _forget_device(self, sensor):
        if self.adapter is not None:
            self.adapter.forget(sensor.address)
        sensor.device = None

    def hold_discovery(self, on):
        """Discovery on behalf of the simulator itself, for shell sessions
        whose one-shot clients would end it as they leave the bus."""
        adapter = self.adapter
        if adapter is None or not adapter.powered:
            raise errors.not_ready()
        if on and HELD not in adapter.clients:
            adapter.begin_discovery(HELD)
        elif not on:
            adapter.client_gone(HELD)

    def set_battery(self, address, percent):
        sensor = self.sensor(address)
        sensor.battery = percent
        if sensor.device is not None:
            sensor.device.set_battery(percent)

    # -- bus clients ------------------------------------------------------------

    def client_gone(self, name):
        """A client left the bus: its discovery and notify sessions end."""
        if self.adapter is None:
            return
        self.adapter.filters.pop(name, None)
        self.adapter.client_gone(name)
        for device in list(self.adapter.devices.values()):
            if device.gatt is not None:
                for char in device.gatt.characteristics():
                    char.drop_subscriber(name)

    def stats(self):
        stats = {"Sent": dbus.UInt32(sum(s.sent for s in self.sensors) & 0xFFFFFFFF)}
        lag = max([s.notifier.max_lag_s for s in self.sensors], default=0.0)
        stats["MaxLagUs"] = dbus.UInt32(min(int(lag * 1e6), 0xFFFFFFFF))
        for sensor in self.sensors:
            stats[sensor.address] = dbus.UInt32(sensor.sent & 0xFFFFFFFF)
        return dbus.Dictionary(stats, signature="sv")
