#!/usr/bin/python3
"""A sensor notifying at 1 kHz for 10 s while the main view is live and the overlay shown: the
pages keep answering scripts, the panel item follows the flood, memory stays bounded, and a
sample at a sensor's rate afterwards shows everywhere. How fast is bench/flood_bench.py's part;
the limits here are generous and catch a freeze or a backlog.

Usage: flood_test.py APP ARTIFACTS_DIR
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import sys
import unittest
from pathlib import Path

from app_session import AppSession
from flood import FloodDrive, add_flood_sensor
from simulator import Simulator

APP, ARTIFACTS = sys.argv[1], sys.argv[2]
FLOOD_HZ = 1000
FLOOD_SECONDS = 10
# A page that takes this long to answer a script is frozen (a backlog once froze them for 13 s).
FREEZE_LIMIT = 3.0  # s
# The panel this many seconds of samples behind the sensor has a backlog.
BEHIND_LIMIT = 3.0  # s
SHOW_LIMIT = 10.0  # s for a value to reach the panel and both pages once nothing else comes
# The native process's heap over the flood; a queue of its 10 000 samples would pass it.
NATIVE_GROWTH_LIMIT = 16  # MiB


def anonymous_mib(pid):
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Anonymous:"):
            return int(line.split()[1]) / 1024
    return 0.0


class Flood(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sim = Simulator()
        address = add_flood_sensor(sim)
        cls.app = AppSession(APP, Path(ARTIFACTS) / "e2e-flood").start_for(cls.addClassCleanup)
        cls.drive = FloodDrive(cls.app, sim, address)

    def test_a_flood_leaves_the_app_answering_and_current(self):
        drive = self.drive
        drive.go_live_with_the_overlay()
        pid = self.app.app_pid
        native = {"before": anonymous_mib(pid)}
        native["peak"] = native["before"]

        def note_memory():
            native["peak"] = max(native["peak"], anonymous_mib(pid))

        figures = drive.flood(FLOOD_HZ, FLOOD_SECONDS, note_memory)
        self.addCleanup(drive.resume)
        worst = figures.worst_round_trip
        print(f"during the flood: worst round trip main {worst['main']:.3f} s, overlay "
              f"{worst['floating']:.3f} s; panel at most {figures.worst_behind:.3f} s behind, "
              f"{len(figures.panel_values)} values shown; native heap "
              f"+{native['peak'] - native['before']:.1f} MiB", file=sys.stderr)
        for page, seconds in worst.items():
            self.assertLess(seconds, FREEZE_LIMIT, f"worst round trip in {page}")
        self.assertGreater(len(figures.panel_values), 2, "the panel followed the flood")
        self.assertLess(figures.worst_behind, BEHIND_LIMIT, "the panel fell behind the flood")
        self.assertLess(native["peak"] - native["before"], NATIVE_GROWTH_LIMIT, "native heap grew")

        # Nothing of the flood is still queued: its last value reaches the panel and the pages.
        drive.time_to_show(figures.newest, SHOW_LIMIT)
        # A sample at a sensor's rate afterwards shows everywhere.
        drive.sim.send_bpm(drive.address, 123)
        print(f"after the flood: a normal sample showed everywhere in "
              f"{drive.time_to_show(123, SHOW_LIMIT):.3f} s", file=sys.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
