#!/usr/bin/python3
"""The comparison client of bluez_notify_bench: Debian's python3-bleak on the same simulated BlueZ.

Connects to one sensor, subscribes to Heart Rate Measurement, lets the simulator notify at the
given rate for the given time and prints one JSON line: notifications sent and received, CPU
seconds of this process over the window, and latencies from the simulator's stamp (--stamp: the
last 8 bytes are CLOCK_MONOTONIC nanoseconds at send time) to bleak's callback."""

import argparse
import asyncio
import json
import struct
import time

from bleak import BleakClient, BleakScanner
from dbus_fast import BusType, Message
from dbus_fast.aio import MessageBus

MEASUREMENT = "00002a37-0000-1000-8000-00805f9b34fb"


async def control(bus, member, signature="", body=()):
    reply = await bus.call(Message(destination="org.bluez", path="/com/quellmora/Simulator",
                                   interface="com.quellmora.Simulator1", member=member,
                                   signature=signature, body=list(body)))
    return reply.body


async def sent_by(bus, address):
    stats = (await control(bus, "Stats"))[0]
    return int(stats[address].value)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--rate", type=float, default=1000.0)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()

    bus = await MessageBus(bus_type=BusType.SYSTEM).connect()
    device = await BleakScanner.find_device_by_address(args.address, timeout=10.0)
    if device is None:
        raise SystemExit(f"{args.address} not found")
    latencies = []

    def on_value(_sender, data):
        now = time.monotonic_ns()
        latencies.append(now - struct.unpack_from("<Q", data, len(data) - 8)[0])

    async with BleakClient(device) as client:
        await control(bus, "SetNotifyPaused", "sb", (args.address, True))
        await client.start_notify(MEASUREMENT, on_value)
        await control(bus, "SetRate", "sd", (args.address, args.rate))
        before = await sent_by(bus, args.address)
        cpu_start = time.process_time()
        wall_start = time.monotonic()
        await control(bus, "SetNotifyPaused", "sb", (args.address, False))
        await asyncio.sleep(args.seconds)
        await control(bus, "SetNotifyPaused", "sb", (args.address, True))
        await asyncio.sleep(0.5)  # what is still on its way
        cpu = time.process_time() - cpu_start
        wall = time.monotonic() - wall_start
        sent = await sent_by(bus, args.address) - before
        await client.stop_notify(MEASUREMENT)
    print(json.dumps({"sent": sent, "received": len(latencies), "cpu_s": cpu, "wall_s": wall,
                      "latencies_ns": latencies}))


if __name__ == "__main__":
    asyncio.run(main())
