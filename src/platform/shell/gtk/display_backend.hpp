#pragma once
// Which GDK backend the app runs on. On a Wayland session GTK 3 cannot keep a window above the
// others or move it, so the app runs through Xwayland when the session offers it; a GDK_BACKEND
// the user set wins. Without Xwayland the app runs on Wayland, and the floating windows become
// layer-shell surfaces where the compositor offers that protocol.
#include <gtk/gtk.h>

namespace quellmora::shell::gtk {

// Before GTK opens the display.
void choose_display_backend();

// After GTK opened the display.
bool on_wayland();
// Wayland with the layer-shell protocol: windows can stay on top and be placed.
bool layer_shell_available();

bool is_layer_surface(GtkWindow* window);
// Makes a not yet realized window an overlay-layer surface placed by its top-left corner.
void make_layer_surface(GtkWindow* window);
// Places a layer surface at `x`, `y` (logical, desktop coordinates) as margins from the top-left
// corner of the monitor that holds the point.
void place_layer_surface(GtkWindow* window, int x, int y);

}  // namespace quellmora::shell::gtk
