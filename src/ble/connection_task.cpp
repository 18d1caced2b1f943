#include "ble/connection_task.hpp"

#include <asio/this_coro.hpp>

#include "ble/measurement.hpp"
#include "ble/peripherals.hpp"
#include "platform/async/latch.hpp"
#include "platform/async/select.hpp"
#include "platform/async/timing.hpp"

namespace quellmora::ble {
namespace {

using namespace std::chrono_literals;

constexpr auto kLinkCheckPeriod = 1s;
// A linked sensor that sends nothing for this long shows as waiting for data, and its
// subscription is renewed: straps stop after a while, watches when they leave a workout, and some
// sensors forget that notifications were switched on.
constexpr auto kStaleAfter = 5s;
// Still nothing this long after the renewal: the link is treated as lost.
constexpr auto kRenewalGrace = 5s;
constexpr const char* kLinkLost = "设备连接已断开";
constexpr const char* kStreamEnded = "心率通知流已结束";
constexpr const char* kStreamSilent = "设备已停止发送心率数据";

class ConnectionTask {
 public:
  explicit ConnectionTask(ConnectionContext context)
      : context_(std::move(context)),
        measurements_(context_.app, context_.runtime, context_.device_id) {}

  Task<void> run(async::LatchPtr recorded) {
    co_await recorded->wait();
    async::Ticker link_check(co_await asio::this_coro::executor, kLinkCheckPeriod);
    last_sample_ = async::Clock::now();
    async::Select<Pass, 3> select({{
        {[this] { return take_notification(); }, [this] { return context_.notifications->wait(); }},
        {[this] { return take_adapter_event(); }, [this] { return wait_adapter_event(); }},
        {[&] { return take_link_check(link_check); }, [&] { return link_check.wait(); }},
    }});
    for (;;) {
      // A backlog would keep the task from its next wait, where cancellation takes effect.
      if (context_.gate->closed()) co_return;
      Pass pass = co_await select.take();
      if (auto reason = end_reason(pass)) {
        co_await mark_connection_disconnected(context_.app, context_.runtime, context_.peripheral,
                                              context_.device_id, reason, context_.gate);
        co_return;
      }
      if (pass == Pass::kIdle && !co_await select.wait()) co_return;
    }
  }

 private:
  enum class Pass { kIdle, kHandled, kLinkLost, kStreamEnded, kStreamSilent };

  static const char* end_reason(Pass pass) {
    switch (pass) {
      case Pass::kLinkLost:
        return kLinkLost;
      case Pass::kStreamEnded:
        return kStreamEnded;
      case Pass::kStreamSilent:
        return kStreamSilent;
      default:
        return nullptr;
    }
  }

  Task<Pass> take_notification() {
    auto taken = context_.notifications->try_take();
    if (taken.value) {
      bool delivered = false;
      context_.gate->pass([&] { delivered = measurements_.handle(*taken.value); });
      if (delivered) {
        last_sample_ = async::Clock::now();
        stale_ = false;  // the sample's own panel change shows the value again
        renewed_at_.reset();
      }
      co_return Pass::kHandled;
    }
    co_return taken.ended ? Pass::kStreamEnded : Pass::kIdle;
  }

  Task<Pass> take_adapter_event() {
    if (!adapter_events_open_) co_return Pass::kIdle;
    auto taken = context_.adapter_events->try_take();
    if (!taken.value) {
      // Without adapter events the link check still notices a lost link.
      if (taken.ended) adapter_events_open_ = false;
      co_return Pass::kIdle;
    }
    bool about_this_link = taken.value->kind == AdapterEvent::Kind::kDisconnected &&
                           event_peripheral_id(*taken.value) == context_.device_id;
    co_return about_this_link ? Pass::kLinkLost : Pass::kHandled;
  }

  // An ended stream of adapter events is not waited on: its wait would end at once.
  Task<void> wait_adapter_event() {
    return adapter_events_open_ ? context_.adapter_events->wait() : async::wait_until_cancelled();
  }

  Task<Pass> take_link_check(async::Ticker& link_check) {
    if (!link_check.try_take()) co_return Pass::kIdle;
    show_stale_data();
    auto pass = co_await check_link();
    if (pass == Pass::kHandled) pass = co_await revive_silent_stream();
    co_return pass;
  }

  void show_stale_data() {
    if (stale_ || async::Clock::now() - last_sample_ < kStaleAfter) return;
    stale_ = true;
    context_.gate->pass([&] { context_.app->update_heart_rate_tray_waiting(); });
  }

  // Renews the subscription of a stream silent for too long, once; gives the link up when the
  // renewal brought nothing either.
  Task<Pass> revive_silent_stream() {
    auto now = async::Clock::now();
    if (renewed_at_)
      co_return now - *renewed_at_ < kRenewalGrace ? Pass::kHandled : Pass::kStreamSilent;
    if (now - last_sample_ < kStaleAfter || context_.gate->closed()) co_return Pass::kHandled;
    renewed_at_ = now;
    // Either call may fail on a sensor that is going away; the grace period then ends the link.
    (void)co_await context_.peripheral->unsubscribe(context_.measurement);
    (void)co_await context_.peripheral->subscribe(context_.measurement);
    co_return Pass::kHandled;
  }

  // A failed question counts as a lost link.
  Task<Pass> check_link() {
    auto connected = co_await context_.peripheral->is_connected();
    co_return connected.value_or(false) ? Pass::kHandled : Pass::kLinkLost;
  }

  ConnectionContext context_;
  MeasurementHandler measurements_;
  bool adapter_events_open_ = true;
  async::Clock::time_point last_sample_;
  bool stale_ = false;
  std::optional<async::Clock::time_point> renewed_at_;
};

Task<void> run_connection_task(ConnectionContext context, async::LatchPtr recorded) {
  ConnectionTask task(std::move(context));
  co_await task.run(std::move(recorded));
}

}  // namespace

PendingConnectionTask start_connection_task(ConnectionContext context) {
  auto executor = context.runtime->executor();
  auto recorded = std::make_shared<async::Latch>(executor);
  auto gate = std::make_shared<async::StopGate>();
  context.gate = gate;
  auto handle = async::TaskHandle::spawn(
      executor,
      [context = std::move(context), recorded]() mutable {
        return run_connection_task(std::move(context), recorded);
      },
      gate);
  return {std::move(handle), std::move(recorded)};
}

Task<void> mark_connection_disconnected(AppHandlePtr app, SharedBleRuntimePtr runtime,
                                        PeripheralPtr peripheral, std::string device_id,
                                        std::string reason, async::StopGatePtr gate) {
  auto connected = co_await peripheral->is_connected();
  if (connected && *connected) (void)co_await peripheral->disconnect();

  // Once the user disconnected or another connection replaced this one, the gate is closed: a
  // "Disconnected" with a device would start a reconnection nobody asked for.
  gate->pass([&] {
    {
      auto state = runtime->lock();
      if (state->connected_device_id != device_id) return;
      state->connected_peripheral.reset();
      state->connected_device_id.reset();
      state->latest_sample.reset();
      // This very task: released, not cancelled.
      state->connection_task.reset();
    }
    app->update_heart_rate_tray_idle();
    emit_connection(*app, {"Disconnected", std::move(device_id), std::move(reason)});
  });
}

}  // namespace quellmora::ble
