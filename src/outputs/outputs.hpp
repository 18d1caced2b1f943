#pragma once
// The streaming outputs: the browser-source server with its live API, the text file and OSC. They
// follow the monitoring session, run on a thread of their own (its own GLib main context) so that
// nothing on the Bluetooth side or the main thread waits for them, and keep their settings in the
// "outputs" section of the settings store.
#include <asio/async_result.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "outputs/http_server.hpp"
#include "platform/async/resume.hpp"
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
  // What the session's listener publishes, in its order: a whole snapshot or a sample delta.
  void show_session(const Json& published);
  // The overlay's style as the pages keep it; the browser source restyles with it.
  void set_style(Json style);
  // Called on the outputs' thread with the same record state() returns.
  void set_status_listener(std::function<void(const Json&)> listener);

  // Any thread; none of these waits. Each completes on the executor of the completion handler
  // (the awaiting task's, for asio::use_awaitable) once the outputs' thread has done the work, so
  // a busy outputs thread never holds a worker of the run time.
  // state(): {"settings": ..., "status": ...}
  template <class Token>
  auto async_state(Token&& token);
  // apply_settings(): Result<Json>
  template <class Token>
  auto async_apply_settings(Json settings, Token&& token);
  // Opens the text file's folder in the file manager: Status.
  template <class Token>
  auto async_open_text_file_folder(Token&& token);

  // These wait for the outputs' thread: never on a worker of the run time.
  // Starts the outputs the stored settings switch on, and follows edits of them on disk. Only the
  // instance that runs the app calls it, so a second launch never touches the port or the text
  // file.
  void start();
  Json state();
  // Saves the settings (repaired) and applies them at once; a failure to save changes nothing.
  Result<Json> apply_settings(const Json& settings);
  // The last step at quit, waiting at most `limit`: the text file says "--", OSC says the sensor
  // is disconnected (when an address is known) and every WebSocket is closed as going away.
  // Nothing reaches the outputs after it.
  void finish(std::chrono::milliseconds limit = std::chrono::seconds(2));

 private:
  struct Worker;
  template <class F>
  auto call(F work) -> decltype(work());
  void post(std::move_only_function<void()> work);
  void read_state(std::move_only_function<void(Json)> done);
  void save_and_apply(Json settings, std::move_only_function<void(Result<Json>)> done);
  void open_folder(std::move_only_function<void(Status)> done);
  // Takes up the "outputs" section when it is edited on disk while the app runs.
  void follow_settings_file();

  struct Loop;
  std::unique_ptr<Loop> loop_;
  std::unique_ptr<Worker> worker_;
};

using OutputsPtr = std::shared_ptr<Outputs>;

template <class Token>
auto Outputs::async_state(Token&& token) {
  return asio::async_initiate<Token, void(Json)>(
      [this](auto handler) { read_state(async::resume_on_own_executor(std::move(handler))); },
      token);
}

template <class Token>
auto Outputs::async_apply_settings(Json settings, Token&& token) {
  return asio::async_initiate<Token, void(Result<Json>)>(
      [this](auto handler, Json settings) {
        save_and_apply(std::move(settings), async::resume_on_own_executor(std::move(handler)));
      },
      token, std::move(settings));
}

template <class Token>
auto Outputs::async_open_text_file_folder(Token&& token) {
  return asio::async_initiate<Token, void(Status)>(
      [this](auto handler) { open_folder(async::resume_on_own_executor(std::move(handler))); },
      token);
}

}  // namespace quellmora::outputs
