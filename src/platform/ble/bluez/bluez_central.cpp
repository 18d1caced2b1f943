/*
 * Builds the central that hands out BlueZ adapters. Constructing it just creates the backend;
 * adapters() starts that, checks that BlueZ is on the bus, and turns the model's adapter paths
 * into adapter objects that share the one backend.
 */
#include "platform/ble/bluez/bluez_central.hpp"

#include <map>
#include <mutex>

#include "platform/ble/bluez/bluez_adapter.hpp"
#include "platform/ble/bluez/dbus_error.hpp"

namespace quellmora::ble {
namespace {

using bluez::BluezAdapter;
using bluez::BluezBackend;

class BluezCentral final : public Central {
 public:
  explicit BluezCentral(async::Executor executor)
      : backend_(std::make_shared<BluezBackend>(executor)), executor_(std::move(executor)) {}

  Task<Result<std::vector<AdapterPtr>>> adapters() override {
    auto started = co_await backend_->start();
    if (!started) co_return failure(started.error());
    if (!backend_->model().bluez_present()) co_return failure(bluez::kBluezAbsent);
    std::vector<AdapterPtr> found;
    for (const auto& path : backend_->model().adapter_paths()) found.push_back(adapter_for(path));
    co_return found;
  }

 private:
  // One adapter object per path, so its scan state is shared by every handle.
  AdapterPtr adapter_for(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto& adapter = adapters_[path];
    // A path asked for the first time leaves a null entry, filled while the lock is held, so two
    // calls at once for one path still get the same object.
    if (!adapter) adapter = std::make_shared<BluezAdapter>(backend_, path, executor_);
    return adapter;
  }

  std::shared_ptr<BluezBackend> backend_;
  async::Executor executor_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<BluezAdapter>> adapters_;
};

}  // namespace

CentralPtr make_bluez_central(async::Executor executor) {
  return std::make_shared<BluezCentral>(std::move(executor));
}

}  // namespace quellmora::ble
