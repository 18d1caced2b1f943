"""The simulated BlueZ's control interface, on the private system bus that with-private-bus set up
(DBUS_SYSTEM_BUS_ADDRESS)."""
import os

import dbus

CONTROL = "com.quellmora.Simulator1"

# The default scenario's sensors.
QUELLMORA_HR = "C0:FF:EE:00:00:01"
PULSE_STRAP = "C0:FF:EE:00:00:02"


class Simulator:
    def __init__(self):
        self.bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        self.control = dbus.Interface(self.bus.get_object("org.bluez", "/com/quellmora/Simulator"),
                                      CONTROL)

    def add_sensor(self, **config):
        """A sensor beside the scenario's; the keys are the simulator's SensorConfig fields."""
        return str(self.control.AddSensor(dbus.Dictionary(config, signature="sv")))

    def drop_link(self, address):
        self.control.DropLink(address)

    def reappear(self, old, new):
        self.control.Reappear(old, new)

    def set_rate(self, address, hz):
        self.control.SetRate(address, dbus.Double(hz))

    def set_notify_paused(self, address, paused):
        """Stops or resumes the periodic notifications while the subscription stays."""
        self.control.SetNotifyPaused(address, dbus.Boolean(paused))

    def stall_notify(self, address):
        """Notifications stop while the link and the subscription stay, until a fresh
        subscription."""
        self.control.StallNotify(address)

    def send_bpm(self, address, bpm):
        """One 8-bit measurement with sensor contact detected."""
        self.control.SendMeasurement(address, dbus.ByteArray(bytes([0x06, bpm])))

    def set_contact(self, address, contact):
        """"on", "off" or "unsupported" in the following measurements."""
        self.control.SetContact(address, contact)

    def set_failure(self, address, method, mode, delay_ms=0):
        self.control.SetFailure(address, method, mode, dbus.UInt32(delay_ms))

    def stats(self):
        return {str(key): int(value) for key, value in self.control.Stats().items()}
