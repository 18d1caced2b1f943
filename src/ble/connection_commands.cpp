/*
 * Links to a sensor and ends that link on request. Connecting goes through adapter, peripheral,
 * link, service discovery and subscription in that order and returns at the first failure, so the
 * shared state records a connection only after all of them succeeded. The connection task is
 * started held back, then recorded, reported and released. Disconnecting takes the task and the
 * peripheral out of the shared state, cancels the task and only then drops the link.
 */
#include "ble/connection_commands.hpp"

#include <chrono>

#include "ble/characteristics.hpp"
#include "ble/connection_task.hpp"
#include "ble/gatt.hpp"
#include "ble/link_setup.hpp"
#include "ble/peripherals.hpp"
#include "ble/scan_task.hpp"

namespace quellmora::ble {
namespace {

using namespace std::chrono_literals;

constexpr Duration kConnectLimit = 10s;
constexpr Duration kDiscoveryLimit = 10s;

struct Streams {
  NotificationStream notifications;
  EventStream adapter_events;
};

// Returns the two sources that the connection task waits on; a failure at any step ends the set-up
// with its own text.
Task<Result<Streams>> subscribe_measurements(Peripheral& peripheral, Adapter& adapter,
                                             Characteristic measurement) {
  auto subscribed = co_await peripheral.subscribe(measurement);
  if (!subscribed) co_return failure("订阅心率通知失败: " + subscribed.error());
  auto notifications = co_await peripheral.notifications();
  if (!notifications) co_return failure("创建通知流失败: " + notifications.error());
  auto events = co_await adapter.events();
  if (!events) co_return failure("监听连接事件失败: " + events.error());
  co_return Streams{std::move(*notifications), std::move(*events)};
}

// Replaces the recorded connection and cancels the task of the one before; once this returns,
// that task shows nothing more.
void record_connection(SharedBleRuntime& runtime, PeripheralPtr peripheral,
                       const std::string& device_id, async::TaskHandle task) {
  std::optional<async::TaskHandle> previous;
  {
    auto state = runtime.lock();
    // Swapped under the same lock as the two fields below, so no other holder of the lock sees the
    // new task beside the old device.
    previous = std::exchange(state->connection_task, std::move(task));
    state->connected_peripheral = std::move(peripheral);
    state->connected_device_id = device_id;
  }
  // Outside the lock: cancelling waits for a running step of the task, which may take it.
  if (previous) previous->cancel();
  // Until now the replaced task could still store its samples; this task has sent none yet.
  runtime.lock()->latest_sample.reset();
}

// Forgets the connection: no device, no sample, the panel item idle.
void forget_connection(AppHandle& app, SharedBleRuntime& runtime) {
  {
    auto state = runtime.lock();
    state->connected_device_id.reset();
    state->latest_sample.reset();
  }
  app.update_heart_rate_tray_idle();
}

}  // namespace

Task<Result<Json>> connect_device(AppHandlePtr app, SharedBleRuntimePtr runtime,
                                  std::string device_id) {
  // Holds references to app and device_id, which as coroutine parameters live in the frame across
  // every co_await.
  auto emit_step = [&](const char* message) {
    emit_connection(*app, {"Connecting", device_id, message});
  };

  auto adapter = co_await get_adapter(runtime);
  if (!adapter) co_return failure(adapter.error());
  auto found = co_await find_peripheral_by_id(*adapter, device_id);
  if (!found) co_return failure(found.error());
  PeripheralPtr peripheral = std::move(*found);
  // An earlier connection's task may still be running and store a sample after this, which is why
  // record_connection clears it again.
  runtime->lock()->latest_sample.reset();

  emit_step("停止扫描");
  (void)co_await (*adapter)->stop_scan();
  // Runs even when the adapter failed to stop scanning, since that result is dropped.
  cancel_scan_task(*runtime);

  emit_step("建立连接");
  if (auto linked = co_await ensure_link(*peripheral, kConnectLimit); !linked)
    co_return failure(linked.error());

  emit_step("发现服务");
  auto discovered = co_await peripheral->discover_services(kDiscoveryLimit);
  if (!discovered) co_return failure("发现服务失败: " + discovered.error());
  // Needs the discovery above, as the look-up sees only discovered characteristics; one with this
  // UUID that cannot notify is passed over.
  auto measurement =
      find_characteristic(*peripheral, gatt::kHeartRateMeasurement, property::kNotify);
  if (!measurement) co_return failure("未找到 Heart Rate Measurement 通知特征 0x2A37");

  emit_step("订阅心率");
  auto streams = co_await subscribe_measurements(*peripheral, **adapter, *measurement);
  if (!streams) co_return failure(streams.error());

  // The gate is null here because start_connection_task creates it and ties it to the task's
  // handle.
  auto task = start_connection_task({app, runtime, peripheral, device_id, *measurement,
                                     std::move(streams->notifications),
                                     std::move(streams->adapter_events), nullptr});
  record_connection(*runtime, peripheral, device_id, task.handle);

  ConnectionStatePayload subscribed{"Subscribed", device_id, "已订阅 Heart Rate Measurement"};
  emit_connection(*app, subscribed);
  // Whatever the task reports comes after "Subscribed".
  task.release();
  co_return to_json(subscribed);
}

Task<Result<Json>> disconnect_device(AppHandlePtr app, SharedBleRuntimePtr runtime) {
  std::optional<PeripheralPtr> peripheral;
  std::optional<async::TaskHandle> task;
  {
    auto state = runtime->lock();
    // Emptied together under one lock, so a repeated call finds neither, skips to the end and
    // still replies "Disconnected".
    peripheral = std::exchange(state->connected_peripheral, std::nullopt);
    task = std::exchange(state->connection_task, std::nullopt);
  }
  // Comes before the link is dropped: this closes the task's gate, so the task cannot report the
  // drop as a lost link.
  if (task) task->cancel();
  if (peripheral) {
    auto connected = co_await (*peripheral)->is_connected();
    // A failed question counts as not connected: no disconnect is tried and the command still
    // succeeds.
    if (connected && *connected) {
      auto dropped = co_await (*peripheral)->disconnect();
      if (!dropped) {
        // The task and the peripheral are gone already: nothing would ever clear the rest.
        forget_connection(*app, *runtime);
        co_return failure("断开连接失败: " + dropped.error());
      }
    }
  }
  forget_connection(*app, *runtime);

  // Carries no device, because a "Disconnected" that names one would start a reconnection.
  ConnectionStatePayload disconnected{"Disconnected", std::nullopt, "用户手动断开"};
  emit_connection(*app, disconnected);
  co_return to_json(disconnected);
}

}  // namespace quellmora::ble
