/*
 * Turns GIO folder events into calls of SettingsStore::take_up_file. An event that names a watched
 * file starts or restarts one timer, and when that fires the file is read on the thread that runs
 * the context. The pending timer is settling_, null when none is waiting. Both the monitors and
 * the timer carry a raw pointer to this object, so the destructor has to detach them.
 */
#include "settings/settings_watch.hpp"

#include <cstdio>

#include "settings/atomic_file.hpp"

namespace quellmora::settings {
namespace {

// An editor's save is a few steps (write, rename, change the mode); they are taken up as one.
constexpr guint kSettleMs = 150;

std::string base_name(GFile* file) {
  // An event has a second file only when something was moved or renamed; a null one yields an
  // empty name.
  glib::CharsPtr name(file ? g_file_get_basename(file) : nullptr);
  return name ? name.get() : "";
}

}  // namespace

Result<std::unique_ptr<SettingsWatch>> SettingsWatch::start(SettingsStore& store,
                                                            ProblemReport report) {
  std::unique_ptr<SettingsWatch> watch(new SettingsWatch(store, std::move(report)));
  if (auto watched = watch->watch(store.file()); !watched) return failure(watched.error());
  auto target = resolve_links(store.file());
  // For a link both folders are watched: its own, where the link may be replaced, and its
  // target's, where the contents change. If the links cannot be resolved, the first watch stands
  // alone.
  if (target && *target != store.file())
    if (auto watched = watch->watch(*target); !watched) return failure(watched.error());
  return watch;
}

SettingsWatch::SettingsWatch(SettingsStore& store, ProblemReport report)
    : store_(store), report_(std::move(report)), context_(g_main_context_ref_thread_default()) {
  // The default report holds its own copy of the path.
  if (!report_)
    report_ = [file = store.file()](const std::string& problem) {
      std::fprintf(stderr, "[settings] edit of %s not taken up: %s; the running settings stay\n",
                   file.c_str(), problem.c_str());
    };
}

SettingsWatch::~SettingsWatch() {
  for (auto& watched : watched_) {
    g_signal_handlers_disconnect_by_data(watched.monitor.get(), this);
    g_file_monitor_cancel(watched.monitor.get());
  }
  // Destroying the source takes it off the context so it cannot fire any more; the unref gives up
  // the reference held here.
  if (settling_) {
    g_source_destroy(settling_);
    g_source_unref(settling_);
  }
}

Status SettingsWatch::watch(const std::filesystem::path& file) {
  // The folder may not be there before the first write; watching needs it.
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  glib::ObjectPtr<GFile> folder(g_file_new_for_path(file.parent_path().c_str()));
  GError* raw = nullptr;
  // With this flag a rename arrives as one event carrying both names. Saving through a temporary
  // file puts the settings file's name in the second, which is why on_changed checks both.
  glib::ObjectPtr<GFileMonitor> monitor(
      g_file_monitor_directory(folder.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw));
  glib::ErrorPtr error(raw);
  if (!monitor)
    return failure("cannot watch " + file.parent_path().string() + ": " +
                   glib::error_message(error.get()));
  g_signal_connect(monitor.get(), "changed", G_CALLBACK(&SettingsWatch::on_changed), this);
  watched_.push_back({std::move(monitor), file.filename().string()});
  return {};
}

// Compares names without their folders, so with a link either name counts in either folder. A
// match too many costs just one more reading.
bool SettingsWatch::names_the_file(GFile* file) const {
  std::string name = base_name(file);
  for (const auto& watched : watched_)
    if (watched.name == name) return true;
  return false;
}

void SettingsWatch::on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent,
                               gpointer data) {
  auto* self = static_cast<SettingsWatch*>(data);
  if (self->names_the_file(file) || self->names_the_file(other)) self->settle();
}

// Starts the wait again with every change, so a burst ends in one reading.
void SettingsWatch::settle() {
  // Changes at 0, 100 and 200 ms lead to a single reading at about 350 ms.
  if (settling_) {
    g_source_destroy(settling_);
    g_source_unref(settling_);
  }
  settling_ = g_timeout_source_new(kSettleMs);
  g_source_set_callback(
      settling_,
      [](gpointer data) -> gboolean {
        static_cast<SettingsWatch*>(data)->take_up();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(settling_, context_.get());
}

void SettingsWatch::take_up() {
  // The timer has fired and GLib removes it from the context. Clearing the pointer first means the
  // next change starts a new timer and does not release this one twice.
  g_source_unref(settling_);
  settling_ = nullptr;
  if (auto taken = store_.take_up_file(); !taken) report_(taken.error());
}

}  // namespace quellmora::settings
