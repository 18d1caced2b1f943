// The Bluetooth core's commands: each entry hands its arguments to the core's body.
#include "ble/connection_commands.hpp"
#include "ble/device_info.hpp"
#include "ble/scan_commands.hpp"
#include "lib/command_table.hpp"

namespace quellmora::app {

std::vector<CommandSpec> bluetooth_commands() {
  using shell::Json;
  const ArgSpec device_id{"deviceId", ArgType::kText};
  return {
      {"start_scan", {}, AsyncBody{[](AsyncContext c, Json) {
         return ble::start_scan(c.app, c.runtime);
       }}},
      {"stop_scan", {}, AsyncBody{[](AsyncContext c, Json) { return ble::stop_scan(c.runtime); }}},
      {"get_devices", {}, AsyncBody{[](AsyncContext c, Json) {
         return ble::get_devices(c.runtime);
       }}},
      {"connect_device", {device_id}, AsyncBody{[](AsyncContext c, Json args) {
         return ble::connect_device(c.app, c.runtime, args["deviceId"].get<std::string>());
       }}},
      {"disconnect_device", {}, AsyncBody{[](AsyncContext c, Json) {
         return ble::disconnect_device(c.app, c.runtime);
       }}},
      {"get_latest_heart_rate", {}, AsyncBody{[](AsyncContext c, Json) {
         return ble::get_latest_heart_rate(c.runtime);
       }}},
      {"read_battery", {device_id}, AsyncBody{[](AsyncContext c, Json args) {
         return ble::read_battery(c.runtime, args["deviceId"].get<std::string>());
       }}},
      {"read_device_info", {device_id}, AsyncBody{[](AsyncContext c, Json args) {
         return ble::read_device_info(c.runtime, args["deviceId"].get<std::string>());
       }}},
  };
}

}  // namespace quellmora::app
