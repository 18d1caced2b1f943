"""D-Bus errors with the names and wording that BlueZ uses."""

import dbus


class BluezError(dbus.DBusException):
    def __init__(self, name, message):
        super().__init__(message)
        self._dbus_error_name = name


def failed(message):
    return BluezError("org.bluez.Error.Failed", message)


def authentication_failed():
    """A bond the sensor no longer knows: BlueZ's keys do not fit."""
    return BluezError("org.bluez.Error.AuthenticationFailed", "Authentication Failed")


def blocked():
    """Powering on an adapter that rfkill blocks."""
    return BluezError("org.bluez.Error.Blocked", "Blocked through rfkill")


def not_paired():
    """BlueZ's answer when the sensor refuses with Insufficient Authentication."""
    return BluezError("org.bluez.Error.NotPermitted", "Not paired")


def not_ready():
    return BluezError("org.bluez.Error.NotReady", "Resource Not Ready")


def in_progress(message="In Progress"):
    return BluezError("org.bluez.Error.InProgress", message)


def not_permitted(message):
    return BluezError("org.bluez.Error.NotPermitted", message)


def does_not_exist():
    return BluezError("org.bluez.Error.DoesNotExist", "Does Not Exist")


def not_connected():
    return BluezError("org.bluez.Error.NotConnected", "Not Connected")


def already_connected():
    return BluezError("org.bluez.Error.AlreadyConnected", "Already Connected")


def not_supported():
    return BluezError("org.bluez.Error.NotSupported", "Operation is not supported")


def invalid_arguments(message="Invalid arguments in method call"):
    return BluezError("org.bluez.Error.InvalidArguments", message)


def invalid_offset():
    return BluezError("org.bluez.Error.InvalidOffset", "Invalid offset")


def no_such_property(name):
    return BluezError("org.freedesktop.DBus.Error.InvalidArgs", f"No such property '{name}'")


def no_such_interface(name):
    return BluezError("org.freedesktop.DBus.Error.InvalidArgs", f"No such interface '{name}'")


def read_only(name):
    return BluezError("org.freedesktop.DBus.Error.PropertyReadOnly", f"Property '{name}' is not writable")


def unknown_method(method, signature, interface):
    """What an older BlueZ without the method answers."""
    return BluezError("org.freedesktop.DBus.Error.UnknownMethod",
                      f'Method "{method}" with signature "{signature}" on interface "{interface}" doesn\'t exist')
