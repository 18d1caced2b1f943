/*
 * Delays the write of a settings section until its value has stopped changing. keep() holds the
 * newest style and restarts a GLib timer; the timer, or a direct flush(), writes it and tells the
 * listener the outcome.
 */
#include "outputs/style_memory.hpp"

namespace quellmora::outputs {

StyleMemory::StyleMemory(std::shared_ptr<settings::SettingsStore> store, WriteListener on_written,
                         std::chrono::milliseconds delay)
    : store_(std::move(store)), on_written_(std::move(on_written)), delay_(delay) {}

// The timer holds a bare `this`, so it must go first. A style still waiting is dropped unless
// flush() ran before.
StyleMemory::~StyleMemory() {
  cancel_timer();
}

Json StyleMemory::load() const {
  Json stored = store_->section(kStyleSection);
  return stored.is_object() ? stored : Json::object();
}

void StyleMemory::keep(Json style) {
  waiting_ = std::move(style);
  cancel_timer();
  timer_ = g_timeout_source_new(static_cast<guint>(delay_.count()));
  g_source_set_callback(timer_, &StyleMemory::on_timer, this, nullptr);
  g_source_attach(timer_, g_main_context_get_thread_default());
}

void StyleMemory::flush() {
  cancel_timer();
  if (!waiting_) return;
  Json style = std::move(*waiting_);
  // Emptied before the listener runs, so a style it passes to keep() is not wiped.
  waiting_.reset();
  // The same style again (a page sends it whenever it starts) costs no write.
  Status outcome = style == store_->section(kStyleSection)
                       ? Status{}
                       : store_->set_section(kStyleSection, std::move(style));
  if (on_written_) on_written_(outcome);
}

gboolean StyleMemory::on_timer(gpointer data) {
  static_cast<StyleMemory*>(data)->flush();
  return G_SOURCE_REMOVE;
}

void StyleMemory::cancel_timer() {
  if (!timer_) return;
  g_source_destroy(timer_);
  // Destroying detaches the source from its context; this drops our own reference.
  g_source_unref(timer_);
  timer_ = nullptr;
}

}  // namespace quellmora::outputs
