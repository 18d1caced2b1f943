/*
 * Runs the scan, stop and list commands on top of the adapter, the scan task and the device table.
 * start_scan opens the event stream before it starts the adapter's scan, hands the stream to a new
 * scan task, waits briefly and replies with the first list. Stopping leaves the table filled, so
 * get_devices still has records to list afterwards.
 */
#include "ble/scan_commands.hpp"

#include <chrono>

#include "ble/device_list.hpp"
#include "ble/scan_task.hpp"
#include "events/event_names.hpp"

namespace quellmora::ble {
namespace {

using namespace std::chrono_literals;

constexpr auto kFirstListDelay = 600ms;

Json to_json_array(const std::vector<BleDevice>& devices) {
  // Starting from an array makes an empty list [] instead of null.
  Json list = Json::array();
  for (const auto& device : devices) list.push_back(to_json(device));
  return list;
}

}  // namespace

Task<Result<Json>> start_scan(AppHandlePtr app, SharedBleRuntimePtr runtime) {
  auto adapter = co_await get_adapter(runtime);
  if (!adapter) co_return failure(adapter.error());
  auto events = co_await (*adapter)->events();
  if (!events) co_return failure("监听扫描事件失败: " + events.error());

  // The old task is stopped before the table is emptied, so it cannot fill it again.
  cancel_scan_task(*runtime);
  runtime->lock()->devices.clear();
  emit_connection(*app, {"Scanning", std::nullopt, "正在扫描 Heart Rate Service"});

  auto started = co_await (*adapter)->start_scan({});
  // The former task is already stopped and the table emptied by now; a failure here restores
  // neither.
  if (!started) co_return failure("启动扫描失败: " + started.error());

  // A scan started meanwhile (the page's own beside a reconnection's search) is replaced.
  replace_scan_task(*runtime, start_scan_task(runtime, *adapter, std::move(*events)));

  co_await runtime->time().sleep_for(kFirstListDelay);
  auto devices = co_await list_devices(runtime);
  for (const auto& device : devices) app->emit(events::kDeviceFound, to_json(device));
  co_return to_json_array(devices);
}

Task<Result<Json>> stop_scan(SharedBleRuntimePtr runtime) {
  auto adapter = co_await get_adapter(runtime);
  if (!adapter) co_return failure(adapter.error());
  // The adapter stops first: when that fails, the scan task is left in place.
  auto stopped = co_await (*adapter)->stop_scan();
  if (!stopped) co_return failure("停止扫描失败: " + stopped.error());
  cancel_scan_task(*runtime);
  co_return Json(true);
}

Task<Result<Json>> get_devices(SharedBleRuntimePtr runtime) {
  co_return to_json_array(co_await list_devices(runtime));
}

}  // namespace quellmora::ble
