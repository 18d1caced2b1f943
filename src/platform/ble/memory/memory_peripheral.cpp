/*
 * Plays a peripheral from state the test sets: each asynchronous operation enters the script,
 * waits as told, and on success reads or changes that state under mutex_. The lock is never held
 * across a co_await, so the test can change values while a call waits, and the call then sees the
 * new ones. Operations do not check one another: reading, subscribing or opening a stream needs
 * neither a link nor a discovery. Only connect has a second source of failures, the queue filled
 * by fail_connects.
 */
#include "platform/ble/memory/memory_peripheral.hpp"

#include <algorithm>

namespace quellmora::ble::memory {

MemoryPeripheral::MemoryPeripheral(async::Executor executor, std::string id)
    : executor_(std::move(executor)), id_(std::move(id)) {}

void MemoryPeripheral::set_properties(std::optional<PeripheralProperties> properties) {
  std::lock_guard lock(mutex_);
  properties_ = std::move(properties);
}

void MemoryPeripheral::set_connected(bool connected) {
  std::lock_guard lock(mutex_);
  connected_ = connected;
}

void MemoryPeripheral::add_characteristic(Characteristic characteristic,
                                          Result<Bytes> read_outcome) {
  std::lock_guard lock(mutex_);
  // Copies the UUID as the key before the characteristic is moved from below. Outcomes are keyed
  // by UUID alone, so two characteristics with the same UUID share the latest outcome.
  read_outcomes_.insert_or_assign(characteristic.uuid, std::move(read_outcome));
  characteristics_.push_back(std::move(characteristic));
}

void MemoryPeripheral::set_read_outcome(const Uuid& characteristic, Result<Bytes> outcome) {
  std::lock_guard lock(mutex_);
  read_outcomes_.insert_or_assign(characteristic, std::move(outcome));
}

void MemoryPeripheral::push_notification(Notification notification) {
  std::lock_guard lock(mutex_);
  streams_.push(std::move(notification));
}

void MemoryPeripheral::end_notifications() {
  std::lock_guard lock(mutex_);
  streams_.close_all();
}

std::vector<Uuid> MemoryPeripheral::subscribed() const {
  std::lock_guard lock(mutex_);
  return subscribed_;
}

std::optional<Duration> MemoryPeripheral::last_connect_limit() const {
  std::lock_guard lock(mutex_);
  return last_connect_limit_;
}

std::optional<Duration> MemoryPeripheral::last_discovery_limit() const {
  std::lock_guard lock(mutex_);
  return last_discovery_limit_;
}

std::size_t MemoryPeripheral::open_notification_streams() const {
  std::lock_guard lock(mutex_);
  return streams_.open_count();
}

Task<Result<std::optional<PeripheralProperties>>> MemoryPeripheral::properties() {
  auto outcome = co_await play(script_.enter(PeripheralOp::kProperties));
  if (!outcome) co_return failure(outcome.error());
  std::lock_guard lock(mutex_);
  co_return properties_;
}

Task<Result<bool>> MemoryPeripheral::is_connected() {
  auto outcome = co_await play(script_.enter(PeripheralOp::kIsConnected));
  if (!outcome) co_return failure(outcome.error());
  std::lock_guard lock(mutex_);
  co_return connected_;
}

void MemoryPeripheral::fail_connects(std::deque<ConnectError> failures) {
  std::lock_guard lock(mutex_);
  // Replaces failures still waiting from an earlier call; an empty queue cancels them.
  connect_failures_ = std::move(failures);
}

Task<ConnectStatus> MemoryPeripheral::connect(Duration limit) {
  std::optional<ConnectError> planned;
  {
    std::lock_guard lock(mutex_);
    last_connect_limit_ = limit;
    if (!connect_failures_.empty()) {
      // Taken under the lock, so each planned failure is used by exactly one connect.
      planned = std::move(connect_failures_.front());
      connect_failures_.pop_front();
    }
  }
  // Entered even when a planned failure decides the result, so the attempt is counted; its
  // scripted gate and delay are then skipped.
  auto call = script_.enter(PeripheralOp::kConnect);
  if (planned) co_return std::unexpected(std::move(*planned));
  // Decided from the numbers because a failed play() returns only a text. With a limit of 100 ms,
  // a delay of 150 ms gives kTimedOut, while a scripted failure after 50 ms gives kPermanent. Time
  // spent at a gate does not count towards the limit.
  bool too_slow = call.delay > limit;
  auto outcome = co_await play(call, limit);
  if (!outcome) {
    auto kind = too_slow ? ConnectError::Kind::kTimedOut : ConnectError::Kind::kPermanent;
    co_return std::unexpected(ConnectError{kind, outcome.error()});
  }
  std::lock_guard lock(mutex_);
  connected_ = true;
  co_return ConnectStatus{};
}

Task<Status> MemoryPeripheral::discover_services(Duration limit) {
  {
    std::lock_guard lock(mutex_);
    // Kept even if the discovery then fails or times out.
    last_discovery_limit_ = limit;
  }
  auto outcome = co_await play(script_.enter(PeripheralOp::kDiscoverServices), limit);
  if (!outcome) co_return outcome;
  std::lock_guard lock(mutex_);
  discovered_ = true;
  co_return Status{};
}

std::vector<Characteristic> MemoryPeripheral::characteristics() const {
  std::lock_guard lock(mutex_);
  // Nothing sets discovered_ back, so the list stays visible after a disconnect and a new connect.
  if (!discovered_) return {};
  return characteristics_;
}

Task<Result<Bytes>> MemoryPeripheral::read(const Characteristic& characteristic) {
  auto outcome = co_await play(script_.enter(PeripheralOp::kRead));
  if (!outcome) co_return failure(outcome.error());
  std::lock_guard lock(mutex_);
  // Looked up after the wait, so an outcome set while the read was held is the one returned.
  auto found = read_outcomes_.find(characteristic.uuid);
  if (found == read_outcomes_.end()) co_return failure("no such characteristic");
  co_return found->second;
}

Task<Status> MemoryPeripheral::subscribe(const Characteristic& characteristic) {
  auto outcome = co_await play(script_.enter(PeripheralOp::kSubscribe));
  if (!outcome) co_return outcome;
  std::lock_guard lock(mutex_);
  // Duplicates are kept: subscribing twice lists the UUID twice, and one unsubscribe removes both
  // entries.
  subscribed_.push_back(characteristic.uuid);
  co_return Status{};
}

Task<Status> MemoryPeripheral::unsubscribe(const Characteristic& characteristic) {
  auto outcome = co_await play(script_.enter(PeripheralOp::kUnsubscribe));
  if (!outcome) co_return outcome;
  std::lock_guard lock(mutex_);
  std::erase(subscribed_, characteristic.uuid);
  co_return Status{};
}

Task<Result<NotificationStream>> MemoryPeripheral::notifications() {
  auto outcome = co_await play(script_.enter(PeripheralOp::kNotifications));
  if (!outcome) co_return failure(outcome.error());
  std::lock_guard lock(mutex_);
  // The fan-out keeps only a weak pointer, so the stream receives values only while the caller
  // holds on to it.
  co_return streams_.open(executor_);
}

Task<Status> MemoryPeripheral::disconnect() {
  auto outcome = co_await play(script_.enter(PeripheralOp::kDisconnect));
  if (!outcome) co_return outcome;
  std::lock_guard lock(mutex_);
  connected_ = false;
  // Reached only on success: a scripted failure leaves the link up and the streams open. The
  // subscribed list is kept either way.
  streams_.close_all();
  co_return Status{};
}

}  // namespace quellmora::ble::memory
