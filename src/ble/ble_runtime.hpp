#pragma once
// The one shared state of the Bluetooth core, behind its one lock.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ble/app_handle.hpp"
#include "ble/records.hpp"
#include "events/event_names.hpp"
#include "platform/async/task.hpp"
#include "platform/async/task_handle.hpp"
#include "platform/async/time_source.hpp"
#include "platform/ble/central.hpp"

namespace quellmora::ble {

struct BleRuntime {
  std::optional<AdapterPtr> adapter;
  std::map<std::string, BleDevice> devices;
  std::optional<async::TaskHandle> scan_task;
  std::optional<std::string> connected_device_id;
  std::optional<PeripheralPtr> connected_peripheral;
  std::optional<async::TaskHandle> connection_task;
  std::optional<HeartRateSample> latest_sample;
};

// BleRuntime with its lock, and what every command and task needs to reach: the Bluetooth
// library and the run time's executor. The lock is held only for in-memory steps, never across
// an await, a Bluetooth call, an event send or a panel update. The core's own pauses follow its
// time source: the steady clock, unless a test gives it a virtual one.
class SharedBleRuntime {
 public:
  SharedBleRuntime(CentralPtr central, async::Executor executor,
                   async::TimeSourcePtr time = async::real_time())
      : central_(std::move(central)), executor_(std::move(executor)), time_(std::move(time)) {}

  // Locks the state for the lifetime of the returned guard.
  class Locked {
   public:
    explicit Locked(SharedBleRuntime& owner) : lock_(owner.mutex_), state_(owner.state_) {}
    BleRuntime* operator->() { return &state_; }
    BleRuntime& operator*() { return state_; }

   private:
    std::unique_lock<std::mutex> lock_;
    BleRuntime& state_;
  };

  Locked lock() { return Locked(*this); }
  const CentralPtr& central() const { return central_; }
  const async::Executor& executor() const { return executor_; }
  async::TimeSource& time() const { return *time_; }

 private:
  std::mutex mutex_;
  BleRuntime state_;
  CentralPtr central_;
  async::Executor executor_;
  async::TimeSourcePtr time_;
};

using SharedBleRuntimePtr = std::shared_ptr<SharedBleRuntime>;

// Sends "ble://connection-state" to every window; a failure to send is ignored.
void emit_connection(AppHandle& app, const ConnectionStatePayload& payload);

// The stored adapter, or the first adapter of the library, stored for later calls.
Task<Result<AdapterPtr>> get_adapter(SharedBleRuntimePtr runtime);

}  // namespace quellmora::ble
