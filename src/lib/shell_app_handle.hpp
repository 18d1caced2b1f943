#pragma once
// The Bluetooth core's view of the application, over the shell: events go to every page and to
// the streaming outputs, and the panel item is changed on the main thread while the caller waits.
#include "ble/app_handle.hpp"
#include "outputs/outputs.hpp"
#include "platform/shell/shell.hpp"

namespace quellmora::app {

class ShellAppHandle : public ble::AppHandle {
 public:
  explicit ShellAppHandle(shell::Shell& shell, outputs::OutputsPtr outputs = nullptr)
      : shell_(shell), outputs_(std::move(outputs)) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void update_heart_rate_tray_bpm(std::uint16_t bpm) override;
  void update_heart_rate_tray_idle() override;
  void update_heart_rate_tray_waiting() override;

 private:
  shell::Shell& shell_;
  outputs::OutputsPtr outputs_;
};

}  // namespace quellmora::app
