#!/usr/bin/env python3
"""Prints what GTK programs show in their labels, read from the session's
accessibility bus (AT-SPI): one line per label with text, as the text, the
tooltip and the label's centre in its window ("X Y"), separated by tabs,
line feeds written as \\n. The same words a screen
reader would say, so a test sees what the bar rendered, not what it was fed."""
import dbus

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
COMPONENT = "org.a11y.atspi.Component"
WINDOW_COORDINATES = 1


def walk(bus, name, path):
    node = bus.get_object(name, path)
    if node.GetRoleName(dbus_interface=ACCESSIBLE) == "label":
        properties = dbus.Interface(node, "org.freedesktop.DBus.Properties")
        count = properties.Get(TEXT, "CharacterCount")
        text = str(node.GetText(0, count, dbus_interface=TEXT))
        tooltip = str(properties.Get(ACCESSIBLE, "Description"))
        x, y, width, height = node.GetExtents(WINDOW_COORDINATES, dbus_interface=COMPONENT)
        if text:
            print("\t".join([text.replace("\n", "\\n"), tooltip.replace("\n", "\\n"),
                             f"{x + width // 2} {y + height // 2}"]))
    for child_name, child_path in node.GetChildren(dbus_interface=ACCESSIBLE):
        walk(bus, child_name, child_path)


session = dbus.SessionBus()
address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
walk(dbus.bus.BusConnection(address), "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
