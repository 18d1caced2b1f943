#pragma once
// Takes up edits made to the settings file while the app runs. It watches the folder rather than
// the file, so an editor that saves by renaming a new file over the old one is seen too (and, for
// a linked file, the folder of the file the link points to), and it takes a burst of changes up
// once, shortly after the last of them.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/glib/glib_ptr.hpp"
#include "platform/result.hpp"
#include "settings/settings_store.hpp"

namespace quellmora::settings {

class SettingsWatch {
 public:
  // Hears why an edit was not taken up (the running settings stay).
  using ProblemReport = std::function<void(const std::string& problem)>;

  // Watches from the calling thread's default GLib main context, which must run for edits to be
  // taken up; the watch ends on that thread. Without `report`, problems go to standard error.
  static Result<std::unique_ptr<SettingsWatch>> start(SettingsStore& store,
                                                      ProblemReport report = {});
  ~SettingsWatch();
  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

 private:
  struct Watched {
    glib::ObjectPtr<GFileMonitor> monitor;
    std::string name;
  };

  SettingsWatch(SettingsStore& store, ProblemReport report);
  Status watch(const std::filesystem::path& file);
  bool names_the_file(GFile* file) const;
  void settle();
  void take_up();
  static void on_changed(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event,
                         gpointer self);

  SettingsStore& store_;
  ProblemReport report_;
  glib::MainContextPtr context_;
  std::vector<Watched> watched_;
  GSource* settling_ = nullptr;
};

}  // namespace quellmora::settings
