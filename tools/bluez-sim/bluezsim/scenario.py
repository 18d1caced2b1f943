"""What the simulated world holds at start: the adapter and the sensors."""

import dataclasses
import itertools
import json

from .heart import CONTACT_FLAGS
from .rr import series_of
from .broadcast import FORMATS as BROADCAST_FORMATS

HEART_RATE = "0000180d-0000-1000-8000-00805f9b34fb"
BATTERY = "0000180f-0000-1000-8000-00805f9b34fb"
DEVICE_INFO = "0000180a-0000-1000-8000-00805f9b34fb"


def uuid16(short):
    return "0000%04x-0000-1000-8000-00805f9b34fb" % short


@dataclasses.dataclass
class SensorConfig:
    Name: str = "Sensor"
    Address: str = ""
    AddressType: str = "public"
    RSSI: int = -60
    UUIDs: list = None
    ServiceDataHeartRate: bool = False
    ManufacturerData: dict = dataclasses.field(default_factory=dict)  # company id -> bytes
    BodySensorLocation: int = 1
    Manufacturer: str = "Quellmora"
    Model: str = "QM-1"
    Firmware: str = "1.4.2"
    Battery: int = 100  # None: no battery at all
    BatteryAsGatt: bool = False
    Rate: float = 1.0
    Format16: bool = False
    RR: bool = False
    HeartRate: bool = True
    # True: the values count up by one per measurement from 1000 (16-bit format) instead of
    # following a heart, so a client can tell how far behind what it shows is.
    Counting: bool = False
    # False: BlueZ knows the device from an earlier pairing, but it does not advertise.
    InRange: bool = True
    # Bits 1-2 of the measurement: "on" (contact detected), "off", "unsupported".
    Contact: str = "on"
    # Energy expended (kJ) at start: the sensor's running total since its own reset, one kJ more
    # per notification, sent in every 10th one, stuck at 0xFFFF once reached. None: never sent.
    Energy: int = None
    # RR intervals (1/1024 s) played in a loop on the sensor's beat clock, in place of the single
    # RR that RR adds: an explicit series, or one of bluezsim/rr.py's named patterns.
    RRSeries: list = None
    RRPattern: str = ""
    # "polar", "polar-strap" or "huami": the heart rate goes out in ManufacturerData as well,
    # a fresh value with each advertisement.
    Broadcast: str = ""
    # Linked to a phone or watch: it does not advertise and a Connect gets no answer.
    LinkedElsewhere: bool = False
    # The first measurements of each link carry 0 bpm, as an optical sensor's do while it warms up.
    WarmUp: int = 0

    def advertised_uuids(self):
        if self.UUIDs is not None:
            return list(self.UUIDs)
        if not self.HeartRate:
            return []
        if self.ServiceDataHeartRate:
            return []
        return [HEART_RATE, BATTERY, DEVICE_INFO]

    def service_data(self):
        return {HEART_RATE: bytes([0x00])} if self.ServiceDataHeartRate else {}


_generated = itertools.count(1)


def next_address():
    return "C0:FF:EE:00:01:%02X" % (next(_generated) % 256)


def sensor_from_dict(values):
    """Builds a config from AddSensor's a{sv} or a JSON object; unknown keys
    are an error so that typos in tests do not pass silently."""
    fields = {f.name for f in dataclasses.fields(SensorConfig)}
    unknown = set(values) - fields
    if unknown:
        raise ValueError("unknown sensor keys: " + ", ".join(sorted(unknown)))
    config = SensorConfig()
    for key, value in values.items():
        default = getattr(SensorConfig, key, None)
        if key == "UUIDs":
            value = [str(u).lower() for u in value]
        elif key == "ManufacturerData":
            value = {int(k, 0) if isinstance(k, str) else int(k): bytes(v) for k, v in value.items()}
        elif isinstance(default, bool):
            value = bool(value)
        elif isinstance(default, int):
            value = int(value)
        elif isinstance(default, float):
            value = float(value)
        elif isinstance(default, str):
            value = str(value)
        setattr(config, key, value)
    if config.Broadcast not in ("",) + BROADCAST_FORMATS:
        raise ValueError("unknown broadcast format " + repr(config.Broadcast))
    config.Address = (config.Address or next_address()).upper()
    if config.Contact not in CONTACT_FLAGS:
        raise ValueError("unknown Contact %r" % config.Contact)
    series_of(config)  # refuses an unknown pattern
    return config


@dataclasses.dataclass
class Scenario:
    adapter_address: str = "00:1A:7D:DA:71:13"
    adapter_name: str = "quellmora-sim"
    adapter_present: bool = True
    powered: bool = True
    sensors: list = dataclasses.field(default_factory=list)


def default_sensors():
    return [
        SensorConfig(Name="Quellmora HR", Address="C0:FF:EE:00:00:01", RSSI=-48,
                   BodySensorLocation=1, Model="QM-1", Battery=87),
        SensorConfig(Name="Pulse Strap", Address="C0:FF:EE:00:00:02", RSSI=-67,
                   ServiceDataHeartRate=True, BodySensorLocation=2, Model="PS-2", Battery=54),
        SensorConfig(Name="Desk Lamp", Address="C0:FF:EE:00:00:99", RSSI=-40, HeartRate=False,
                   UUIDs=[uuid16(0xFE95)], ManufacturerData={0xFFFF: bytes([0x4C, 0x01])},
                   Manufacturer="Lumen", Model="DL-7", Firmware="0.9.1", Battery=None),
    ]


def crowd(count):
    """Heart-rate sensors that only advertise, as in a gym or an office: "Crowd 0001" on."""
    return [SensorConfig(Name="Crowd %04d" % number, Address="C0:FF:EE:%02X:%02X:%02X" % (
                             0x10 + number // 65536, number // 256 % 256, number % 256),
                         RSSI=-50 - number % 40, Battery=None)
            for number in range(1, count + 1)]


def load_scenario(path=None):
    scenario = Scenario()
    if path is None:
        scenario.sensors = default_sensors()
        return scenario
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    adapter = data.get("adapter", {})
    scenario.adapter_address = adapter.get("Address", scenario.adapter_address).upper()
    scenario.adapter_name = adapter.get("Name", scenario.adapter_name)
    scenario.adapter_present = adapter.get("Present", True)
    scenario.powered = adapter.get("Powered", True)
    scenario.sensors = [sensor_from_dict(s) for s in data.get("sensors", [])]
    return scenario
