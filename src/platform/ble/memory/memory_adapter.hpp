#pragma once
// A scripted adapter: the test lists its peripherals, pushes adapter events to every open event
// stream, ends those streams, and scripts failures and delays of its operations.
#include <mutex>
#include <vector>

#include "platform/ble/central.hpp"
#include "platform/ble/memory/operation_script.hpp"
#include "platform/ble/memory/stream_fan_out.hpp"

namespace quellmora::ble::memory {

enum class AdapterOp { kEvents, kStartScan, kStopScan, kPeripherals };

class MemoryAdapter : public Adapter {
 public:
  explicit MemoryAdapter(async::Executor executor);

  // Scripting.
  void add_peripheral(PeripheralPtr peripheral);
  void push_event(AdapterEvent event);
  void end_events();
  OperationScript<AdapterOp>& script() { return script_; }

  // Inspection.
  bool scanning() const;
  std::optional<ScanFilter> last_scan_filter() const;
  // Streams handed out and neither ended nor released by their holder.
  std::size_t open_event_streams() const;

  // Adapter.
  Task<Result<EventStream>> events() override;
  Task<Status> start_scan(const ScanFilter& filter) override;
  Task<Status> stop_scan() override;
  Task<Result<std::vector<PeripheralPtr>>> peripherals() override;

 private:
  async::Executor executor_;
  OperationScript<AdapterOp> script_;

  mutable std::mutex mutex_;
  std::vector<PeripheralPtr> peripherals_;
  StreamFanOut<AdapterEvent> streams_;
  bool scanning_ = false;
  std::optional<ScanFilter> last_scan_filter_;
};

using MemoryAdapterPtr = std::shared_ptr<MemoryAdapter>;

}  // namespace quellmora::ble::memory
