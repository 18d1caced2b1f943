/*
 * Tracks whether the watcher's name is owned, first by a blocking query, then by a name watch.
 * Both bus callbacks end in `set`, which passes on changes only.
 */
#include "platform/shell/gtk/panel_host.hpp"

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::shell::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Asked once at start, so the first decisions (a hidden start) do not wait for the watch.
bool watcher_on_bus() {
  glib::ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  // Waits at most 2000 ms; a failed or timed-out call counts as no watcher.
  glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

}  // namespace

PanelHostWatch::PanelHostWatch(std::function<void(bool present)> on_change)
    : on_change_(std::move(on_change)), present_(watcher_on_bus()) {
  // The callbacks get `this`, so the object must not move; the destructor ends the watch.
  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                            on_appeared, on_vanished, this, nullptr);
}

PanelHostWatch::~PanelHostWatch() {
  if (watch_) g_bus_unwatch_name(watch_);
}

void PanelHostWatch::on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<PanelHostWatch*>(self)->set(true);
}

void PanelHostWatch::on_vanished(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<PanelHostWatch*>(self)->set(false);
}

void PanelHostWatch::set(bool present) {
  // The watch also reports the initial state: if the query found the watcher, the first
  // `on_appeared` stops here.
  if (present == present_) return;
  // Stored before the callback, so `present()` already gives the new value inside it.
  present_ = present;
  if (on_change_) on_change_(present);
}

}  // namespace quellmora::shell::gtk
