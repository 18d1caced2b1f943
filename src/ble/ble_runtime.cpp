/*
 * Sends connection states to the windows and finds the adapter on first use, keeping it for later
 * calls.
 */
#include "ble/ble_runtime.hpp"
#include "events/event_names.hpp"

namespace quellmora::ble {

void emit_connection(AppHandle& app, const ConnectionStatePayload& payload) {
  app.emit(events::kConnectionState, to_json(payload));
}

Task<Result<AdapterPtr>> get_adapter(SharedBleRuntimePtr runtime) {
  // The guard dies with this initialiser, so no lock is held across the await below.
  if (auto stored = runtime->lock()->adapter) co_return *stored;

  auto listed = co_await runtime->central()->adapters();
  if (!listed) co_return failure("读取蓝牙适配器失败: " + listed.error());
  if (listed->empty()) co_return failure("未找到蓝牙适配器");

  AdapterPtr adapter = listed->front();
  listed->clear();
  runtime->lock()->adapter = adapter;
  co_return adapter;
}

}  // namespace quellmora::ble
