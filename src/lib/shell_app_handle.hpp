#pragma once
// The Bluetooth core's view of the application, over the shell: events go to every page and the
// panel item is changed on the main thread while the caller waits.
#include "ble/app_handle.hpp"
#include "platform/shell/shell.hpp"

namespace quellmora::app {

class ShellAppHandle : public ble::AppHandle {
 public:
  explicit ShellAppHandle(shell::Shell& shell) : shell_(shell) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void update_heart_rate_tray_bpm(std::uint16_t bpm) override;
  void update_heart_rate_tray_idle() override;

 private:
  shell::Shell& shell_;
};

}  // namespace quellmora::app
