#pragma once
// What the Bluetooth core needs of the application: send events to every window and drive the
// panel item. The shell implements it; tests record the calls.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quellmora::ble {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Fire-and-forget: a failure to send is ignored. Safe from any thread.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // The panel item: a value, idle, or waiting for data while linked. Calls return at once and
  // take effect in call order, events included; a missing item is no error. Safe from any thread.
  virtual void update_heart_rate_tray_bpm(std::uint16_t bpm) = 0;
  virtual void update_heart_rate_tray_idle() = 0;
  virtual void update_heart_rate_tray_waiting() = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace quellmora::ble
