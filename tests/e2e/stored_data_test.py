#!/usr/bin/python3
"""What the user set in the pages (the overlay's style, the appearance) is kept in the data folder
the app has always used, $XDG_DATA_HOME/com.quellmora.desktop, and is there again at the next
start. An upgrade that named the folder after the newer application id would lose it.

Usage: stored_data_test.py APP ARTIFACTS_DIR
(inside dbus-run-session and tools/bluez-sim/with-private-bus)
"""
import sys
import tempfile
import unittest
from pathlib import Path

from app_session import AppSession

APP, ARTIFACTS = sys.argv[1], sys.argv[2]
FOLDER = "com.quellmora.desktop"
# The overlay's style and the appearance, as the style editor and the appearance switch store them.
STORED = {"heart-rate-floating-template": "minimal", "heart-rate-theme-mode": "dark"}
READ = "return Object.fromEntries(arguments[0].map((key) => [key, localStorage.getItem(key)]));"


class StoredData(unittest.TestCase):
    def start(self, data):
        return AppSession(APP, Path(ARTIFACTS) / "e2e",
                          extra_env={"XDG_DATA_HOME": str(data)}).start_for(self.addCleanup)

    def test_what_the_pages_stored_is_there_at_the_next_start(self):
        data = Path(tempfile.mkdtemp(prefix="stored-data-"))
        first = self.start(data)
        first.js("floating", "for (const [key, value] of Object.entries(arguments[0]))"
                             " localStorage.setItem(key, value);", STORED)
        first.stop()

        self.assertIn(FOLDER, [p.name for p in data.iterdir()])
        self.assertFalse((data / "app.quellmora.Desktop").exists())
        again = self.start(data)
        for label in ("main", "floating"):
            self.assertEqual(again.js(label, READ, list(STORED)), STORED, label)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
