"""Injected failures: a method of one device (or of the adapter) can fail,
answer late or never answer."""

from gi.repository import GLib

from . import errors

METHODS = ("Connect", "Disconnect", "StartNotify", "ReadValue", "StartDiscovery",
           "GetManagedObjects", "AcquireNotify")
MODES = ("none", "fail", "slow", "hang", "transient", "auth", "unpaired")

# What BlueZ answers when the controller gave up a connection attempt: the next attempt
# usually succeeds.
TRANSIENT = "le-connection-abort-by-local"


class Failures:
    def __init__(self):
        self.table = {}
        self.pending = set()  # GLib sources of delayed replies, cancelled on reset

    def set(self, address, method, mode, delay_ms):
        if method not in METHODS:
            raise errors.invalid_arguments(f"unknown method {method!r}")
        if mode not in MODES:
            raise errors.invalid_arguments(f"unknown mode {mode!r}")
        key = (address.upper(), method)
        if mode == "none":
            self.table.pop(key, None)
        else:
            self.table[key] = (mode, int(delay_ms))

    def clear(self):
        self.table.clear()
        for source in self.pending:
            GLib.source_remove(source)
        self.pending.clear()

    def lookup(self, address, method):
        """An empty address in the table stands for every device."""
        return self.table.get((address.upper(), method)) or self.table.get(("", method))

    def run(self, address, method, proceed, error):
        """Calls proceed() now, later, or never, or answers with Failed."""
        rule = self.lookup(address, method)
        if rule is None:
            proceed()
            return
        mode, delay_ms = rule
        if mode == "hang":
            return
        if mode == "transient":
            # Once only: the retry goes through.
            key = (address.upper(), method)
            self.table.pop(key if key in self.table else ("", method), None)
            action = lambda: error(errors.failed(TRANSIENT))
        elif mode == "auth":
            action = lambda: error(errors.authentication_failed())
        elif mode == "unpaired":
            action = lambda: error(errors.not_paired())
        elif mode == "fail":
            action = lambda: error(errors.failed(f"Simulated {method} failure"))
        else:
            action = proceed
        self.later(delay_ms, action)

    def later(self, delay_ms, action):
        source = None

        def fire():
            self.pending.discard(source)
            action()
            return False

        source = GLib.timeout_add(delay_ms, fire)
        self.pending.add(source)
