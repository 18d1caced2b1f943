#pragma once
// A scripted peripheral: the test sets what the system knows of it, its link, its
// characteristics and their values, pushes notifications, and scripts failures and delays.
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ble/central.hpp"
#include "platform/ble/memory/operation_script.hpp"
#include "platform/ble/memory/stream_fan_out.hpp"

namespace quellmora::ble::memory {

enum class PeripheralOp {
  kProperties,
  kIsConnected,
  kConnect,
  kDiscoverServices,
  kRead,
  kSubscribe,
  kUnsubscribe,
  kNotifications,
  kDisconnect,
};

class MemoryPeripheral : public Peripheral {
 public:
  MemoryPeripheral(async::Executor executor, std::string id);

  // Scripting.
  void set_properties(std::optional<PeripheralProperties> properties);
  // The link as the system sees it. Dropping it here does not end the notification streams.
  void set_connected(bool connected);
  // A characteristic and the outcome of reading it (a value, or the failure's description).
  void add_characteristic(Characteristic characteristic, Result<Bytes> read_outcome = Bytes{});
  void set_read_outcome(const Uuid& characteristic, Result<Bytes> outcome);
  // Delivered to every open notification stream, subscribed or not.
  void push_notification(Notification notification);
  void end_notifications();
  OperationScript<PeripheralOp>& script() { return script_; }
  // The next connects fail with these, one each, before the script is asked. A scripted failure
  // is permanent, and a delay past the limit a time-out.
  void fail_connects(std::deque<ConnectError> failures);

  // Inspection.
  std::vector<Uuid> subscribed() const;
  std::optional<Duration> last_connect_limit() const;
  std::optional<Duration> last_discovery_limit() const;
  std::size_t open_notification_streams() const;

  // Peripheral.
  std::string id() const override { return id_; }
  Task<Result<std::optional<PeripheralProperties>>> properties() override;
  Task<Result<bool>> is_connected() override;
  Task<ConnectStatus> connect(Duration limit) override;
  Task<Status> discover_services(Duration limit) override;
  // Empty until services have been discovered.
  std::vector<Characteristic> characteristics() const override;
  Task<Result<Bytes>> read(const Characteristic& characteristic) override;
  Task<Status> subscribe(const Characteristic& characteristic) override;
  Task<Status> unsubscribe(const Characteristic& characteristic) override;
  Task<Result<NotificationStream>> notifications() override;
  // Drops the link and ends the notification streams.
  Task<Status> disconnect() override;

 private:
  async::Executor executor_;
  const std::string id_;
  OperationScript<PeripheralOp> script_;

  mutable std::mutex mutex_;
  std::optional<PeripheralProperties> properties_;
  bool connected_ = false;
  bool discovered_ = false;
  std::vector<Characteristic> characteristics_;
  std::map<Uuid, Result<Bytes>> read_outcomes_;
  std::vector<Uuid> subscribed_;
  std::deque<ConnectError> connect_failures_;
  std::optional<Duration> last_connect_limit_;
  std::optional<Duration> last_discovery_limit_;
  StreamFanOut<Notification> streams_;
};

using MemoryPeripheralPtr = std::shared_ptr<MemoryPeripheral>;

}  // namespace quellmora::ble::memory
