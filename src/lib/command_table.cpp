#include "lib/command_table.hpp"

namespace quellmora::app {

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"start_scan", Runs::kAsync, {}},
      {"stop_scan", Runs::kAsync, {}},
      {"get_devices", Runs::kAsync, {}},
      {"connect_device", Runs::kAsync, {{"deviceId", ArgType::kText}}},
      {"disconnect_device", Runs::kAsync, {}},
      {"get_latest_heart_rate", Runs::kAsync, {}},
      {"read_battery", Runs::kAsync, {{"deviceId", ArgType::kText}}},
      {"read_device_info", Runs::kAsync, {{"deviceId", ArgType::kText}}},
      {"set_heart_rate_tray_visible", Runs::kMainThread, {{"visible", ArgType::kBoolean}}},
      {"set_floating_window_visible", Runs::kMainThread, {{"visible", ArgType::kBoolean}}},
      {"set_floating_settings_window_visible", Runs::kMainThread, {{"visible", ArgType::kBoolean}}},
      {"get_desktop_state", Runs::kMainThread, {}},
      {"set_autostart_enabled", Runs::kMainThread, {{"enabled", ArgType::kBoolean}}},
      {"frontend_debug_log", Runs::kMainThread, {{"message", ArgType::kText}}},
      {"get_output_settings", Runs::kAsync, {}},
      {"set_output_settings", Runs::kAsync, {{"settings", ArgType::kObject}}},
      {"set_browser_source_style", Runs::kAsync, {{"style", ArgType::kObject}}},
      {"open_output_folder", Runs::kAsync, {}},
      {"get_start_connection", Runs::kMainThread, {}},
      {"take_start_target", Runs::kMainThread, {}},
      {"set_auto_connect_enabled", Runs::kMainThread, {{"enabled", ArgType::kBoolean}}},
      {"set_keep_trying_enabled", Runs::kMainThread, {{"enabled", ArgType::kBoolean}}},
      {"remember_sensor",
       Runs::kMainThread,
       {{"deviceId", ArgType::kText}, {"name", ArgType::kText}}},
      {"forget_sensor", Runs::kMainThread, {}},
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : command_table())
    if (name == spec.name) return &spec;
  return nullptr;
}

}  // namespace quellmora::app
