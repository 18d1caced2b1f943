#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ble/bluez/bluez_backend.hpp"
#include "platform/ble/central.hpp"

namespace quellmora::ble::bluez {

class BluezPeripheral;

// One org.bluez.Adapter1, by object path: the handle stays usable across BlueZ restarts.
class BluezAdapter final : public Adapter {
 public:
  BluezAdapter(std::shared_ptr<BluezBackend> backend, std::string path, async::Executor executor);

  Task<Result<EventStream>> events() override;
  Task<Status> start_scan(const ScanFilter& filter) override;
  Task<Status> stop_scan() override;
  Task<Result<std::vector<PeripheralPtr>>> peripherals() override;

 private:
  // Why the adapter cannot scan now, if it cannot.
  std::optional<std::string> unusable_reason() const;
  std::string name() const;

  std::shared_ptr<BluezBackend> backend_;
  std::string path_;
  async::Executor executor_;
  std::atomic<bool> discovery_started_{false};
  std::mutex peripherals_mutex_;
  // The same peripheral object for a device as long as BlueZ lists it, by object path.
  std::map<std::string, std::shared_ptr<BluezPeripheral>> peripherals_;
};

}  // namespace quellmora::ble::bluez
