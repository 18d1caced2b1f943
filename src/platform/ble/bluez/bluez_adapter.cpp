#include "platform/ble/bluez/bluez_adapter.hpp"

#include "platform/ble/bluez/bluez_peripheral.hpp"
#include "platform/ble/bluez/dbus_error.hpp"

namespace quellmora::ble::bluez {
BluezAdapter::BluezAdapter(std::shared_ptr<BluezBackend> backend, std::string path,
                           async::Executor executor)
    : backend_(std::move(backend)), path_(std::move(path)), executor_(std::move(executor)) {}

std::string BluezAdapter::name() const {
  return path_.substr(path_.rfind('/') + 1);
}

std::optional<std::string> BluezAdapter::unusable_reason() const {
  auto& model = backend_->model();
  if (!model.bluez_present()) return std::string(kBluezAbsent);
  auto adapter = model.adapter(path_);
  if (!adapter) return "Bluetooth adapter " + name() + " is no longer present";
  if (!adapter->powered) return "Bluetooth adapter " + name() + " is powered off";
  return std::nullopt;
}

Task<Result<EventStream>> BluezAdapter::events() {
  auto stream = std::make_shared<async::Queue<AdapterEvent>>(executor_);
  backend_->model().add_adapter_listener(path_, stream);
  co_return stream;
}

Task<Status> BluezAdapter::start_scan(const ScanFilter& filter) {
  if (auto reason = unusable_reason()) co_return failure("cannot start scanning: " + *reason);
  // Requests are named: GCC 12 destroys temporaries inside a co_await expression twice.
  MethodCall set_filter{path_,   kAdapterInterface, "SetDiscoveryFilter", discovery_filter(filter),
                        nullptr, kCallTimeout};
  auto filtered = co_await backend_->call(std::move(set_filter));
  if (!filtered) co_return failure(describe(filtered.error()));
  MethodCall start{path_, kAdapterInterface, "StartDiscovery", nullptr, nullptr, kCallTimeout};
  auto started = co_await backend_->call(std::move(start));
  // BlueZ answers InProgress when this client already scans: that is what was asked for.
  if (!started && !started.error().is("org.bluez.Error.InProgress")) {
    co_return failure(describe(started.error()));
  }
  discovery_started_ = true;
  co_return Status{};
}

Task<Status> BluezAdapter::stop_scan() {
  auto adapter = backend_->model().adapter(path_);
  // BlueZ refuses to stop a scan this client did not start, and a restarted BlueZ has forgotten
  // ours: in both cases nothing of ours is scanning, which is what was asked for.
  if (!discovery_started_ || !adapter || !adapter->discovering) {
    discovery_started_ = false;
    co_return Status{};
  }
  MethodCall stop{path_, kAdapterInterface, "StopDiscovery", nullptr, nullptr, kCallTimeout};
  auto stopped = co_await backend_->call(std::move(stop));
  if (!stopped) co_return failure(describe(stopped.error()));
  discovery_started_ = false;
  co_return Status{};
}

Task<Result<std::vector<PeripheralPtr>>> BluezAdapter::peripherals() {
  auto& model = backend_->model();
  if (!model.bluez_present()) co_return failure(std::string(kBluezAbsent));
  auto devices = model.devices_of(path_);
  std::vector<PeripheralPtr> found;
  found.reserve(devices.size());
  // One pass over the devices: each keeps its object from the last listing, and the objects of
  // devices BlueZ no longer lists are let go.
  std::map<std::string, std::shared_ptr<BluezPeripheral>> kept;
  std::lock_guard lock(peripherals_mutex_);
  for (const auto& device : devices) {
    auto known = peripherals_.find(device.path);
    // Same path, other identifier: the adapter's address changed, so this is another peripheral.
    auto peripheral =
        known != peripherals_.end() && known->second->id() == device.id
            ? known->second
            : std::make_shared<BluezPeripheral>(backend_, device.path, device.id, executor_);
    found.push_back(peripheral);
    kept.emplace_hint(kept.end(), device.path, std::move(peripheral));
  }
  peripherals_ = std::move(kept);
  co_return found;
}

}  // namespace quellmora::ble::bluez
