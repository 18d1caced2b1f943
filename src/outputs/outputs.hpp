#pragma once
// The streaming outputs: the browser-source server with its live API, the text file and OSC. They
// follow the same events and records as the pages, run on a thread of their own (its own GLib
// main context) so that nothing on the Bluetooth side or the main thread waits for them, and keep
// their settings in the "outputs" section of the settings store.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "events/event_names.hpp"
#include "outputs/http_server.hpp"
#include "platform/result.hpp"
#include "settings/settings_store.hpp"

namespace quellmora::outputs {

using Json = nlohmann::ordered_json;

inline constexpr const char* kSettingsSection = "outputs";

struct OutputsOptions {
  std::shared_ptr<settings::SettingsStore> store;
  AssetLookup assets;
  std::string default_text_file;
};

class Outputs {
 public:
  // Everything is off until start().
  explicit Outputs(OutputsOptions options);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Any thread; none of these waits.
  void on_event(std::string_view event, const Json& payload);
  void on_record(std::string_view command, const Json& result);
  // The overlay's style as the pages keep it; the browser source restyles with it.
  void set_style(Json style);
  // Called on the outputs' thread with the same record state() returns.
  void set_status_listener(std::function<void(const Json&)> listener);

  // These wait for the outputs' thread.
  // Starts the outputs the stored settings switch on, and follows edits of them on disk. Only the
  // instance that runs the app calls it, so a second launch never touches the port or the text
  // file.
  void start();
  // {"settings": ..., "status": ...}
  Json state();
  // Saves the settings (repaired) and applies them at once; a failure to save changes nothing.
  Result<Json> apply_settings(const Json& settings);
  // Opens the text file's folder in the file manager.
  Status open_text_file_folder();

 private:
  struct Worker;
  template <class F>
  auto call(F work) -> decltype(work());
  void post(std::function<void()> work);
  // Takes up the "outputs" section when it is edited on disk while the app runs.
  void follow_settings_file();

  struct Loop;
  std::unique_ptr<Loop> loop_;
  std::unique_ptr<Worker> worker_;
};

using OutputsPtr = std::shared_ptr<Outputs>;

}  // namespace quellmora::outputs
