"""Exported objects with org.freedesktop.DBus.Properties, and the object
manager at "/" that announces them the way BlueZ does."""

import xml.etree.ElementTree as ET

import dbus
import dbus.lowlevel
import dbus.service

from . import errors

PROPERTIES = "org.freedesktop.DBus.Properties"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
INTROSPECTABLE = "org.freedesktop.DBus.Introspectable"

# BlueZ lists these two on every object in GetManagedObjects.
STANDARD_INTERFACES = (INTROSPECTABLE, PROPERTIES)


# Signals sent through send_signal, which dbus-python's introspection misses.
EMITTED_SIGNALS = {
    PROPERTIES: [("PropertiesChanged", [("interface", "s"), ("changed", "a{sv}"), ("invalidated", "as")])],
    OBJECT_MANAGER: [("InterfacesAdded", [("object", "o"), ("interfaces", "a{sa{sv}}")]),
                     ("InterfacesRemoved", [("object", "o"), ("interfaces", "as")])],
}


def send_signal(conn, path, interface, member, signature, *args):
    """Emits a signal without dbus.service's per-call introspection of the
    decorated method: this is the hot path for notifications."""
    msg = dbus.lowlevel.SignalMessage(path, interface, member)
    msg.append(*args, signature=signature)
    conn.send_message(msg)


def property_type(value):
    """D-Bus type signature of a typed dbus-python value, for introspection."""
    if isinstance(value, dbus.ByteArray):
        return "ay"
    if isinstance(value, (dbus.Array, dbus.Dictionary)):
        inner = value.signature or "v"
        return ("a{%s}" if isinstance(value, dbus.Dictionary) else "a%s") % inner
    table = {
        dbus.String: "s", dbus.ObjectPath: "o", dbus.Boolean: "b", dbus.Byte: "y",
        dbus.Int16: "n", dbus.UInt16: "q", dbus.Int32: "i", dbus.UInt32: "u",
        dbus.Int64: "x", dbus.UInt64: "t", dbus.Double: "d",
    }
    return table.get(type(value), "v")


class BusObject(dbus.service.Object):
    """An exported object whose interfaces and properties live in plain dicts,
    so that interfaces can come and go (Battery1, for one) at run time."""

    def __init__(self, tree, path):
        super().__init__(tree.conn, path)
        self.tree = tree
        self.path = path
        self.interfaces = {}
        self.setters = {}

    # -- state seen by other code ---------------------------------------------

    def managed(self):
        objects = {name: dbus.Dictionary({}, signature="sv") for name in STANDARD_INTERFACES}
        for name, props in self.interfaces.items():
            objects[name] = dbus.Dictionary(props, signature="sv")
        return dbus.Dictionary(objects, signature="sa{sv}")

    def prop(self, interface, name):
        return self.interfaces[interface][name]

    def update(self, interface, changes, invalidated=(), always=()):
        """Stores new values and emits one PropertiesChanged with those that
        differ, and those named in `always` even when they do not;
        invalidated names are dropped and listed as invalidated."""
        props = self.interfaces[interface]
        changed = {k: v for k, v in changes.items()
                   if props.get(k) != v or k not in props or k in always}
        props.update(changed)
        gone = [k for k in invalidated if props.pop(k, None) is not None]
        if changed or gone:
            send_signal(self.connection, self.path, PROPERTIES, "PropertiesChanged",
                        "sa{sv}as", interface, changed, gone)

    def writable(self, interface, name, setter):
        self.setters[(interface, name)] = setter

    # -- org.freedesktop.DBus.Properties ----------------------------------------

    def _props_of(self, interface):
        if interface not in self.interfaces:
            raise errors.no_such_interface(interface)
        return self.interfaces[interface]

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self._props_of(interface)
        if name not in props:
            raise errors.no_such_property(name)
        return props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self._props_of(interface), signature="sv")

    @dbus.service.method(PROPERTIES, in_signature="ssv", out_signature="")
    def Set(self, interface, name, value):
        props = self._props_of(interface)
        setter = self.setters.get((interface, name))
        if setter is None:
            raise errors.read_only(name) if name in props else errors.no_such_property(name)
        setter(value)

    # -- org.freedesktop.DBus.Introspectable ------------------------------------

    @dbus.service.method(INTROSPECTABLE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        """dbus-python's introspection plus the properties, which it does
        not know about, and without interfaces this object does not have now."""
        xml = super().Introspect(object_path, connection)
        head, _, body = xml.partition("<node")
        root = ET.fromstring("<node" + body)
        present = set(self.interfaces) | set(STANDARD_INTERFACES) | {OBJECT_MANAGER}
        for element in list(root.findall("interface")):
            name = element.get("name")
            if name not in present:
                root.remove(element)
        for name, signals in EMITTED_SIGNALS.items():
            element = root.find(f"interface[@name='{name}']")
            if element is not None:
                for signal, args in signals:
                    node = ET.SubElement(element, "signal", name=signal)
                    for arg_name, arg_type in args:
                        ET.SubElement(node, "arg", name=arg_name, type=arg_type)
        for name, props in self.interfaces.items():
            element = root.find(f"interface[@name='{name}']")
            if element is None:
                element = ET.SubElement(root, "interface", name=name)
            for prop, value in props.items():
                access = "readwrite" if (name, prop) in self.setters else "read"
                ET.SubElement(element, "property", name=prop, type=property_type(value), access=access)
        return head + ET.tostring(root, encoding="unicode")


class ObjectTree(BusObject):
    """The object manager at "/": keeps every exported object and announces
    arrivals and departures with InterfacesAdded / InterfacesRemoved."""

    def __init__(self, conn, failures):
        self.conn = conn
        self.failures = failures
        self.objects = {}
        super().__init__(self, "/")

    def add(self, obj):
        self.objects[obj.path] = obj
        send_signal(self.conn, "/", OBJECT_MANAGER, "InterfacesAdded", "oa{sa{sv}}",
                    dbus.ObjectPath(obj.path), obj.managed())

    def remove(self, obj):
        if self.objects.pop(obj.path, None) is None:
            return
        names = list(STANDARD_INTERFACES) + list(obj.interfaces)
        obj.remove_from_connection()
        send_signal(self.conn, "/", OBJECT_MANAGER, "InterfacesRemoved", "oas",
                    dbus.ObjectPath(obj.path), names)

    def add_interface(self, obj, interface, props):
        obj.interfaces[interface] = props
        if obj.path in self.objects:
            send_signal(self.conn, "/", OBJECT_MANAGER, "InterfacesAdded", "oa{sa{sv}}",
                        dbus.ObjectPath(obj.path),
                        {interface: dbus.Dictionary(props, signature="sv")})

    def remove_interface(self, obj, interface):
        if obj.interfaces.pop(interface, None) is not None and obj.path in self.objects:
            send_signal(self.conn, "/", OBJECT_MANAGER, "InterfacesRemoved", "oas",
                        dbus.ObjectPath(obj.path), [interface])

    @dbus.service.method(OBJECT_MANAGER, in_signature="", out_signature="a{oa{sa{sv}}}",
                         async_callbacks=("reply", "error"))
    def GetManagedObjects(self, reply, error):
        def proceed():
            reply(dbus.Dictionary(
                {dbus.ObjectPath(path): obj.managed() for path, obj in self.objects.items()},
                signature="oa{sa{sv}}"))

        # A stuck bluetoothd: SetFailure("", "GetManagedObjects", ...).
        self.failures.run("", "GetManagedObjects", proceed, error)
