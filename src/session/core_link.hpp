#pragma once
// The session's way into the Bluetooth core: the bodies behind the page's Bluetooth commands,
// called directly. Each call runs to its end in a task of its own, so cancelling the operation
// that waits for it never cuts a core step in half; its result then goes unread.
#include <optional>
#include <string>
#include <vector>

#include "ble/app_handle.hpp"
#include "ble/ble_runtime.hpp"
#include "ble/records.hpp"

namespace quellmora::session {

using Json = ble::Json;
using async::Task;

class CoreLink {
 public:
  CoreLink(ble::AppHandlePtr app, ble::SharedBleRuntimePtr runtime)
      : app_(std::move(app)), runtime_(std::move(runtime)) {}

  // Device lists are arrays of the core's BleDevice records.
  Task<Result<Json>> start_scan();
  Task<Json> get_devices();
  Task<Status> stop_scan();
  Task<Result<ble::ConnectionStatePayload>> connect(std::string device_id);
  Task<Status> disconnect();
  Task<Result<Json>> read_battery(std::string device_id);
  Task<Result<Json>> read_device_info(std::string device_id);
  // The sample of a stream the core runs now, if any.
  std::optional<Json> latest_sample() const;

 private:
  Task<Result<Json>> finish(Task<Result<Json>> call);

  ble::AppHandlePtr app_;
  ble::SharedBleRuntimePtr runtime_;
};

}  // namespace quellmora::session
