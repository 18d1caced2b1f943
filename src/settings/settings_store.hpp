#pragma once
// The settings the native side keeps: one JSON document of named sections ("outputs", ...) in one
// file under the XDG config home. Every write reads the file again first, so a section edited by
// hand while the app runs keeps the edit unless the write is to that section; an edit can also be
// taken up as it happens (SettingsWatch), and listeners learn which sections changed.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "settings/settings_document.hpp"

namespace quellmora::settings {

// $XDG_CONFIG_HOME/quellmora-desktop/settings.json, with ~/.config when the variable is unset.
std::filesystem::path default_settings_file();

class SettingsStore {
 public:
  using Sections = std::vector<std::string>;
  // Hears the sections that changed on disk, on the thread that found the change. It must not
  // call back into the store's writers or subscribe.
  using Listener = std::function<void(const Sections& changed)>;

  // Ends the listening when it goes.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(SettingsStore* store, int id) : store_(store), id_(id) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription() { end(); }

   private:
    void end();
    SettingsStore* store_ = nullptr;
    int id_ = 0;
  };

  // Reads the file. A missing file is an empty document; one that is no settings document (not
  // JSON, not an object, nested too deep) is moved aside to "<file>.broken" (so nothing the user
  // wrote is lost) and the store starts empty.
  explicit SettingsStore(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  // The section's value, or null when it was never written. Safe from any thread.
  Json section(std::string_view name) const;
  // Replaces the section in the file as it is now and writes the whole document; on failure the
  // store keeps the old value. When the file is no longer a settings document, it is moved aside
  // as at start and the other sections are written as the store knew them.
  Status set_section(std::string_view name, Json value);
  // Makes the file as it is on disk now the store's document. A missing file changes nothing; a
  // file that is no settings document stays where it is, and the running settings with it.
  Status take_up_file();

  [[nodiscard]] Subscription subscribe(Listener listener);

  // What the user should be told about the file, such as that it was broken and moved aside;
  // empty when all is well. Safe from any thread.
  std::string notice() const;

 private:
  Json document_on_disk_or_ours();
  void tell(const Sections& changed);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  Json document_ = Json::object();
  std::string notice_;
  // Held while listeners run, so a subscription that ends waits for a call in progress.
  std::mutex listeners_mutex_;
  std::map<int, Listener> listeners_;
  int next_listener_ = 0;
};

}  // namespace quellmora::settings
