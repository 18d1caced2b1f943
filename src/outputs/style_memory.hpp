#pragma once
// The overlay's style as the browser source serves it, kept in the settings file's "overlayStyle"
// section, so a browser source is styled from the start with no page open. A style dragged along
// a slider changes many times a second: it is written once it has rested a moment, and at quit.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/glib/glib_ptr.hpp"
#include "platform/result.hpp"
#include "settings/settings_store.hpp"

namespace quellmora::outputs {

using Json = settings::Json;

inline constexpr const char* kStyleSection = "overlayStyle";
inline constexpr std::chrono::milliseconds kStyleWriteDelay{500};

// Lives on one thread; the delayed write runs on that thread's default GLib main context.
class StyleMemory {
 public:
  using WriteListener = std::function<void(const Status&)>;

  StyleMemory(std::shared_ptr<settings::SettingsStore> store, WriteListener on_written,
              std::chrono::milliseconds delay = kStyleWriteDelay);
  ~StyleMemory();
  StyleMemory(const StyleMemory&) = delete;
  StyleMemory& operator=(const StyleMemory&) = delete;

  // The stored style, or an empty object when none was stored or it is not an object.
  Json load() const;
  // Keeps the style, to be written after the delay unless another comes first.
  void keep(Json style);
  // Writes a waiting style now; nothing to do when none waits.
  void flush();

 private:
  static gboolean on_timer(gpointer data);
  void cancel_timer();

  std::shared_ptr<settings::SettingsStore> store_;
  WriteListener on_written_;
  std::chrono::milliseconds delay_;
  std::optional<Json> waiting_;
  GSource* timer_ = nullptr;
};

}  // namespace quellmora::outputs
