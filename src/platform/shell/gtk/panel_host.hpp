#pragma once
// Whether a panel shows StatusNotifierItems: a StatusNotifierWatcher owns its name on the session
// bus. GNOME has none without its AppIndicator extension.
#include <gio/gio.h>

#include <functional>

namespace quellmora::shell::gtk {

class PanelHostWatch {
 public:
  // `on_change` runs on the main thread whenever the watcher comes or goes.
  explicit PanelHostWatch(std::function<void(bool present)> on_change);
  ~PanelHostWatch();
  PanelHostWatch(const PanelHostWatch&) = delete;
  PanelHostWatch& operator=(const PanelHostWatch&) = delete;

  bool present() const { return present_; }

 private:
  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_vanished(GDBusConnection*, const gchar*, gpointer self);
  void set(bool present);

  std::function<void(bool)> on_change_;
  bool present_ = false;
  guint watch_ = 0;
};

}  // namespace quellmora::shell::gtk
