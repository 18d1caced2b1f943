#pragma once
#include <mutex>

#include "platform/ble/bluez/bluez_backend.hpp"
#include "platform/ble/central.hpp"

namespace quellmora::ble::bluez {

// One org.bluez.Device1, by object path, with its GATT characteristics below it.
class BluezPeripheral final : public Peripheral {
 public:
  BluezPeripheral(std::shared_ptr<BluezBackend> backend, std::string path, std::string id,
                  async::Executor executor);

  std::string id() const override { return id_; }
  Task<Result<std::optional<PeripheralProperties>>> properties() override;
  Task<Result<bool>> is_connected() override;
  Task<ConnectStatus> connect(Duration limit) override;
  Task<Status> discover_services(Duration limit) override;
  std::vector<Characteristic> characteristics() const override;
  Task<Result<Bytes>> read(const Characteristic& characteristic) override;
  Task<Status> subscribe(const Characteristic& characteristic) override;
  Task<Status> unsubscribe(const Characteristic& characteristic) override;
  Task<Result<NotificationStream>> notifications() override;
  Task<Status> disconnect() override;

 private:
  Task<Status> wait_for_services();
  // The live object path of a characteristic, or why there is none.
  Result<std::string> object_path_of(const Characteristic& characteristic) const;
  // Fails when BlueZ is gone or no longer knows the device.
  Result<BluezModel::DeviceSnapshot> device() const;

  std::shared_ptr<BluezBackend> backend_;
  std::string path_;
  std::string id_;
  async::Executor executor_;

  mutable std::mutex mutex_;
  std::vector<Characteristic> discovered_;
  bool battery_stands_in_ = false;
};

}  // namespace quellmora::ble::bluez
