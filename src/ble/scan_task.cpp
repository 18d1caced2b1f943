/*
 * Keeps the device table current during a scan by looping over adapter events and a periodic tick.
 * An event whose peripheral is in the index is recorded at once; otherwise its id is deferred
 * until a new listing, made on a tick or when the loop goes idle. Writes pass through the stop
 * gate shared with the task handle. The runtime stores at most one scan task, which is swapped
 * under the lock but cancelled after the lock is released.
 */
#include "ble/scan_task.hpp"

#include <algorithm>
#include <asio/this_coro.hpp>

#include "ble/device_table.hpp"
#include "ble/gatt.hpp"
#include "ble/peripheral_index.hpp"
#include "ble/peripherals.hpp"
#include "platform/async/select.hpp"
#include "platform/async/timing.hpp"

namespace quellmora::ble {
namespace {

using namespace std::chrono_literals;

constexpr auto kRefreshPeriod = 500ms;

// advertised_heart_rate says the event itself showed the service; relevant says it may introduce a
// device that is not in the table yet.
struct EventFlags {
  bool advertised_heart_rate = false;
  bool relevant = false;
};

EventFlags classify(const AdapterEvent& event) {
  using Kind = AdapterEvent::Kind;
  const std::string service(gatt::kHeartRateService);
  switch (event.kind) {
    case Kind::kDiscovered:
    case Kind::kUpdated:
    case Kind::kServicesModified:
    case Kind::kRssiUpdate:
      // These kinds are not taken as proof of the service, so the peripheral's properties decide
      // later whether it is recorded.
      return {false, true};
    case Kind::kServiceData: {
      bool advertised = event.service_data.contains(service);
      return {advertised, advertised};
    }
    case Kind::kServices: {
      bool advertised = std::ranges::find(event.services, service) != event.services.end();
      return {advertised, advertised};
    }
    default:
      return {false, false};
  }
}

class ScanTask {
 public:
  ScanTask(SharedBleRuntimePtr runtime, AdapterPtr adapter, EventStream events,
           async::StopGatePtr gate)
      : runtime_(std::move(runtime)),
        adapter_(std::move(adapter)),
        events_(std::move(events)),
        gate_(std::move(gate)) {}

  Task<void> run() {
    async::Ticker refresh(co_await asio::this_coro::executor, kRefreshPeriod);
    async::Select<Pass, 2> select({{
        {[this] { return take_event(); }, [this] { return events_->wait(); }},
        {[&] { return take_tick(refresh); }, [&] { return refresh.wait(); }},
    }});
    for (;;) {
      if (gate_->closed()) co_return;
      Pass pass = co_await select.take();
      if (pass == Pass::kEnded) co_return;
      // Events of peripherals the index did not know yet wait for a quiet moment: one listing
      // then serves them all.
      if (pass == Pass::kIdle && index_.has_deferred()) {
        // Whether its listing succeeds or fails, relist empties the deferred ids, so this branch
        // does not repeat without a new event.
        co_await relist(false);
        continue;
      }
      if (pass == Pass::kIdle && !co_await select.wait()) co_return;
    }
  }

 private:
  // kHandled goes straight on to the next take, kIdle leads to a relist or a wait, and kEnded
  // finishes the task.
  enum class Pass { kIdle, kHandled, kEnded };

  Task<Pass> take_event() {
    auto taken = events_->try_take();
    if (!taken.value) co_return taken.ended ? Pass::kEnded : Pass::kIdle;
    auto id = event_peripheral_id(*taken.value);
    if (!id) co_return Pass::kHandled;
    auto flags = classify(*taken.value);
    std::string device_id(*id);
    bool known = runtime_->lock()->devices.contains(device_id);
    // Service events that lack the Heart Rate Service refresh a device already in the table but do
    // not add a new one.
    if (!known && !flags.relevant) co_return Pass::kHandled;
    PeripheralPtr peripheral = index_.find(device_id);
    if (!peripheral) {
      index_.defer(std::move(device_id), flags.advertised_heart_rate);
      co_return Pass::kHandled;
    }
    (void)co_await record_scanned_peripheral(runtime_, std::move(peripheral),
                                             flags.advertised_heart_rate, gate_);
    co_return Pass::kHandled;
  }

  Task<Pass> take_tick(async::Ticker& refresh) {
    if (!refresh.try_take()) co_return Pass::kIdle;
    co_await relist(true);
    co_return Pass::kHandled;
  }

  // One listing of the adapter serves the index, the events that waited for it and, on a tick,
  // the refresh of every heart-rate peripheral.
  Task<void> relist(bool record_all) {
    auto listed = co_await adapter_->peripherals();
    if (!listed) {
      // Dropped, as a failed lookup always was: waiting would ask again at once.
      (void)index_.take_deferred();
      co_return;
    }
    // The index copies from the listing first because the next step moves it away.
    index_.replace(*listed);
    if (record_all) {
      (void)co_await record_heart_rate_peripherals(runtime_, std::move(*listed), gate_);
    }
    // Taken after the full pass: a peripheral whose properties lack the service is skipped there,
    // and its advertised flag gets it recorded here.
    auto deferred = index_.take_deferred();
    for (auto& found : deferred) {
      (void)co_await record_scanned_peripheral(runtime_, found.peripheral,
                                               found.advertised_heart_rate, gate_);
    }
  }

  SharedBleRuntimePtr runtime_;
  AdapterPtr adapter_;
  EventStream events_;
  async::StopGatePtr gate_;
  PeripheralIndex index_;
};

// Taking the task by value keeps it in this coroutine's frame, so the lambdas in run that captured
// `this` stay valid until the loop ends.
Task<void> run_scan_task(ScanTask task) {
  co_await task.run();
}

}  // namespace

async::TaskHandle start_scan_task(SharedBleRuntimePtr runtime, AdapterPtr adapter,
                                  EventStream events) {
  // Read before the runtime pointer is moved into the lambda below.
  auto executor = runtime->executor();
  auto gate = std::make_shared<async::StopGate>();
  return async::TaskHandle::spawn(
      executor,
      [task = ScanTask(std::move(runtime), std::move(adapter), std::move(events), gate)]() mutable {
        // The move empties the captured task, so the lambda can serve one call only.
        return run_scan_task(std::move(task));
      },
      gate);
}

void replace_scan_task(SharedBleRuntime& runtime, async::TaskHandle task) {
  auto replaced = std::exchange(runtime.lock()->scan_task, std::move(task));
  // Outside the lock: cancelling waits for a running step of the task, which may take it.
  if (replaced) replaced->cancel();
}

void cancel_scan_task(SharedBleRuntime& runtime) {
  // The lock lasts only for this statement, so cancel runs without it, as in replace_scan_task;
  // with no task stored, nothing happens.
  auto cancelled = std::exchange(runtime.lock()->scan_task, std::nullopt);
  if (cancelled) cancelled->cancel();
}

}  // namespace quellmora::ble
