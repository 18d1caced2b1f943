/*
 * Each adapter operation enters the script, which counts the call, then waits out its gate and
 * delay, and changes or reads the adapter's state only if no failure was scripted. mutex_ guards
 * that state and the streams, which have no lock of their own. It is not held during the wait, so
 * the test can still push events or inspect the adapter while a call is held. Events do not depend
 * on scanning_: they reach open streams with or without a scan.
 */
#include "platform/ble/memory/memory_adapter.hpp"

#include <algorithm>

namespace quellmora::ble::memory {

MemoryAdapter::MemoryAdapter(async::Executor executor) : executor_(std::move(executor)) {}

void MemoryAdapter::add_peripheral(PeripheralPtr peripheral) {
  std::lock_guard lock(mutex_);
  peripherals_.push_back(std::move(peripheral));
}

void MemoryAdapter::push_event(AdapterEvent event) {
  std::lock_guard lock(mutex_);
  streams_.push(std::move(event));
}

void MemoryAdapter::end_events() {
  std::lock_guard lock(mutex_);
  // Closed streams are also forgotten; a later events() opens a fresh one.
  streams_.close_all();
}

bool MemoryAdapter::scanning() const {
  std::lock_guard lock(mutex_);
  return scanning_;
}

std::optional<ScanFilter> MemoryAdapter::last_scan_filter() const {
  std::lock_guard lock(mutex_);
  return last_scan_filter_;
}

std::size_t MemoryAdapter::open_event_streams() const {
  std::lock_guard lock(mutex_);
  return streams_.open_count();
}

Task<Result<EventStream>> MemoryAdapter::events() {
  auto outcome = co_await play(script_.enter(AdapterOp::kEvents));
  if (!outcome) co_return failure(outcome.error());
  std::lock_guard lock(mutex_);
  co_return streams_.open(executor_);
}

Task<Status> MemoryAdapter::start_scan(const ScanFilter& filter) {
  {
    // Recorded before the script plays, so a start that fails or is still held shows its filter
    // too.
    std::lock_guard lock(mutex_);
    last_scan_filter_ = filter;
  }
  auto outcome = co_await play(script_.enter(AdapterOp::kStartScan));
  if (!outcome) co_return outcome;
  std::lock_guard lock(mutex_);
  scanning_ = true;
  co_return Status{};
}

Task<Status> MemoryAdapter::stop_scan() {
  auto outcome = co_await play(script_.enter(AdapterOp::kStopScan));
  if (!outcome) co_return outcome;
  std::lock_guard lock(mutex_);
  scanning_ = false;
  co_return Status{};
}

Task<Result<std::vector<PeripheralPtr>>> MemoryAdapter::peripherals() {
  auto outcome = co_await play(script_.enter(AdapterOp::kPeripherals));
  if (!outcome) co_return failure(outcome.error());
  std::lock_guard lock(mutex_);
  co_return peripherals_;
}

}  // namespace quellmora::ble::memory
