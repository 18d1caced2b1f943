#!/usr/bin/python3
"""A window of coloured stripes to put under a see-through window, so that a screenshot shows
what shines through. Usage: backdrop_window.py X Y WIDTH HEIGHT"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

# Diagonal blue and yellow stripes, 10 px wide.
STRIPES_CSS = b"""
window {
  background-image: repeating-linear-gradient(45deg, #1a73e6 0px, #1a73e6 10px,
                                              #f2bf1a 10px, #f2bf1a 20px);
}
"""


def main():
    x, y, width, height = (int(value) for value in sys.argv[1:5])
    style = Gtk.CssProvider()
    style.load_from_data(STRIPES_CSS)
    window = Gtk.Window(title="backdrop")
    window.get_style_context().add_provider(style, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
