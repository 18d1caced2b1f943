/*
 * Picks the GDK backend before the display opens and, where that ends up being Wayland, wraps the
 * layer-shell calls that keep a window on top and place it. The layer-shell questions ask
 * on_wayland first, so on X11 they answer false without calling the library.
 */
#include "platform/shell/gtk/display_backend.hpp"

#include <gtk-layer-shell.h>

#include <cstdlib>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace quellmora::shell::gtk {

void choose_display_backend() {
  // Xwayland (or plain X11) first when there is an X display; otherwise whatever GTK finds.
  // GDK_BACKEND, when set, overrides this list.
  const char* x_display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as no X display, so GTK's own order stays in force.
  if (x_display && *x_display) gdk_set_allowed_backends("x11,*");
}

bool on_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

bool layer_shell_available() {
  return on_wayland() && gtk_layer_is_supported();
}

bool is_layer_surface(GtkWindow* window) {
  return on_wayland() && gtk_layer_is_layer_window(window);
}

void make_layer_surface(GtkWindow* window) {
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "quellmora-overlay");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
}

void place_layer_surface(GtkWindow* window, int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  gtk_layer_set_monitor(window, monitor);
  // Margins count from the monitor's corner: with a monitor at 1920,0 the point 2000,50 gives left
  // 80 and top 50.
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, x - area.x);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, y - area.y);
}

}  // namespace quellmora::shell::gtk
