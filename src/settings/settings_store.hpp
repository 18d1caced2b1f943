#pragma once
// The settings the native side keeps: one JSON document of named sections ("outputs", ...) in one
// file under the XDG config home, read once at start and rewritten atomically on every change.
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quellmora::settings {

using Json = nlohmann::ordered_json;

// $XDG_CONFIG_HOME/quellmora-desktop/settings.json, with ~/.config when the variable is unset.
std::filesystem::path default_settings_file();

class SettingsStore {
 public:
  // Reads the file. A missing file is an empty document; an unreadable one is moved aside to
  // "<file>.broken" (so nothing the user wrote is lost) and the store starts empty.
  explicit SettingsStore(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  // The section's value, or null when it was never written. Safe from any thread.
  Json section(std::string_view name) const;
  // Replaces the section and writes the whole document; on failure the store keeps the old value.
  Status set_section(std::string_view name, Json value);

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Json document_ = Json::object();
};

}  // namespace quellmora::settings
