#include "lib/shell_app_handle.hpp"

#include "shell/tray.hpp"

namespace quellmora::app {

void ShellAppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Every sample reaches the outputs, whatever the pages are sent.
  if (outputs_) outputs_->on_event(event, payload);
  shell_.emit(event, payload);
}

void ShellAppHandle::update_heart_rate_tray_bpm(std::uint16_t bpm) {
  shell_.run_on_main([this, bpm] { app::update_heart_rate_tray_bpm(shell_, bpm); });
}

void ShellAppHandle::update_heart_rate_tray_idle() {
  shell_.run_on_main([this] { app::update_heart_rate_tray_idle(shell_); });
}

void ShellAppHandle::update_heart_rate_tray_waiting() {
  shell_.run_on_main([this] { app::update_heart_rate_tray_waiting(shell_); });
}

}  // namespace quellmora::app
