/*
 * Drives one BlueZ device: connecting, waiting for its services, reading, subscribing and
 * disconnecting. State is read from the backend's model, which follows BlueZ's signals, while
 * requests go out as D-Bus calls through the backend. A caller connects first, then discovers
 * services, then reads or subscribes. Reads and subscriptions look up the object path in the model
 * at each call; the list saved by discover_services(), guarded by mutex_, serves
 * characteristics().
 */
#include "platform/ble/bluez/bluez_peripheral.hpp"

#include "platform/async/timing.hpp"
#include "platform/ble/bluez/connect_error.hpp"

namespace quellmora::ble::bluez {
namespace {

const Uuid kBatteryService = sig_uuid(0x180f);
const Uuid kBatteryLevel = sig_uuid(0x2a19);

bool same_characteristic(const Characteristic& a, const Characteristic& b) {
  return a.uuid == b.uuid && a.service_uuid == b.service_uuid;
}

// BlueZ's battery plugin takes the Battery Service for itself and shows only Battery1.Percentage;
// this characteristic stands in for the hidden Battery Level.
Characteristic battery_stand_in() {
  return {kBatteryLevel, kBatteryService, property::kRead};
}

bool lists(const std::vector<Characteristic>& characteristics, const Characteristic& wanted) {
  return std::any_of(characteristics.begin(), characteristics.end(),
                     [&](const Characteristic& c) { return same_characteristic(c, wanted); });
}

glib::VariantPtr no_options() {
  // An empty dictionary shows no type of its own, hence the @a{sv}. The trailing comma makes a
  // tuple of one element, the form in which a D-Bus call takes its arguments.
  return glib::hold(g_variant_new_parsed("(@a{sv} {},)"));
}

// Asks BlueZ to give up a connection attempt that its caller stopped waiting for, so the sensor
// does not connect later behind the caller's back.
class AbortConnectOnUnwind {
 public:
  AbortConnectOnUnwind(BluezBackend& backend, std::string path)
      : backend_(backend), path_(std::move(path)) {}
  // Also runs when the coroutine is destroyed while it waits. A destructor cannot await, so the
  // request is sent without waiting for an answer.
  ~AbortConnectOnUnwind() {
    if (armed_) abort();
  }
  void disarm() { armed_ = false; }
  void abort() {
    // Cleared first, so that the destructor does not send a second Disconnect after an explicit
    // abort().
    armed_ = false;
    backend_.send({path_, kDeviceInterface, "Disconnect", nullptr, nullptr, kCallTimeout});
  }

 private:
  BluezBackend& backend_;
  std::string path_;
  bool armed_ = true;
};

}  // namespace

BluezPeripheral::BluezPeripheral(std::shared_ptr<BluezBackend> backend, std::string path,
                                 std::string id, async::Executor executor)
    : backend_(std::move(backend)),
      path_(std::move(path)),
      id_(std::move(id)),
      executor_(std::move(executor)) {}

Result<BluezModel::DeviceSnapshot> BluezPeripheral::device() const {
  auto& model = backend_->model();
  if (!model.bluez_present()) return failure(kBluezAbsent);
  auto device = model.device(path_);
  if (!device) return failure("the device is no longer known to BlueZ");
  return *device;
}

Task<Result<std::optional<PeripheralProperties>>> BluezPeripheral::properties() {
  if (!backend_->model().bluez_present()) co_return failure(kBluezAbsent);
  auto device = backend_->model().device(path_);
  // An unknown device is an empty result, not a failure; failure is kept for BlueZ itself being
  // absent.
  if (!device) co_return std::optional<PeripheralProperties>();
  co_return to_properties(device->fields);
}

Task<Result<bool>> BluezPeripheral::is_connected() {
  if (!backend_->model().bluez_present()) co_return failure(kBluezAbsent);
  auto device = backend_->model().device(path_);
  // An unknown device counts as not connected.
  co_return device && device->fields.connected;
}

Task<ConnectStatus> BluezPeripheral::connect(Duration limit) {
  auto known = device();
  if (!known) {
    co_return std::unexpected(
        ConnectError{ConnectError::Kind::kPermanent, "cannot connect: " + known.error()});
  }
  if (known->fields.connected) co_return ConnectStatus{};

  // Armed before the call is awaited, so a caller that gives up in the middle still calls the
  // attempt off. Once an answer or a time-out is in, the code below settles the guard itself.
  AbortConnectOnUnwind abort_on_unwind(*backend_, path_);
  // Requests are named: GCC 12 destroys temporaries inside a co_await expression twice.
  MethodCall request{path_, kDeviceInterface, "Connect", nullptr, nullptr, limit};
  auto connected = co_await backend_->call(std::move(request));
  // The link may come up between the check above and BlueZ's handling of the call, so this error
  // means success.
  if (connected || connected.error().is("org.bluez.Error.AlreadyConnected")) {
    abort_on_unwind.disarm();
    co_return ConnectStatus{};
  }
  // Only an attempt we stopped waiting for is called off: a refusal ended BlueZ's attempt
  // already, and InProgress belongs to somebody else's.
  if (connected.error().kind == CallError::Kind::kTimedOut) {
    abort_on_unwind.abort();
  } else {
    abort_on_unwind.disarm();
  }
  co_return std::unexpected(connect_error(connected.error()));
}

Task<Status> BluezPeripheral::discover_services(Duration limit) {
  // wait_for_services() has no limit of its own and would wait on while nothing changes, so the
  // limit is put around it here.
  auto resolved = co_await async::with_time_limit(wait_for_services(), limit, "service discovery");
  if (!resolved) co_return resolved;

  std::vector<Characteristic> found;
  for (auto& characteristic : backend_->model().characteristics_of(path_)) {
    found.push_back(std::move(characteristic.info));
  }
  auto snapshot = backend_->model().device(path_);
  // Both fields change under one lock, so characteristics() does not pair a new list with an old
  // battery flag.
  std::lock_guard lock(mutex_);
  discovered_ = std::move(found);
  battery_stands_in_ = snapshot && snapshot->battery && !lists(discovered_, battery_stand_in());
  co_return Status{};
}

Task<Status> BluezPeripheral::wait_for_services() {
  // BlueZ resolves services by itself after connecting; ServicesResolved says it is done.
  auto changed = std::make_shared<async::Signal>(executor_);
  // Added before the first check, so a change between the check and the wait still reaches the
  // signal. The model holds it weakly, and it goes away with this coroutine.
  backend_->model().add_watcher(path_, changed);
  for (;;) {
    // A wake-up says that something changed, not what, so the state is read afresh each time. A
    // removed device or a lost link ends the wait with a failure.
    auto known = device();
    if (!known) co_return failure("service discovery failed: " + known.error());
    if (!known->fields.connected) {
      co_return failure("service discovery failed: the device is not connected");
    }
    if (known->fields.services_resolved) co_return Status{};
    co_await changed->wait();
  }
}

std::vector<Characteristic> BluezPeripheral::characteristics() const {
  std::lock_guard lock(mutex_);
  auto listed = discovered_;
  auto device = backend_->model().device(path_);
  // The flag keeps the battery listed after the model has lost its level; the second test adds one
  // that was first reported after discovery.
  bool has_battery = battery_stands_in_ || (device && device->battery);
  if (has_battery && !lists(listed, battery_stand_in())) listed.push_back(battery_stand_in());
  return listed;
}

Result<std::string> BluezPeripheral::object_path_of(const Characteristic& characteristic) const {
  for (const auto& found : backend_->model().characteristics_of(path_)) {
    if (same_characteristic(found.info, characteristic)) return found.path;
  }
  // Nothing matched, so the error names the first cause that applies: BlueZ absent, device gone,
  // not connected, or no such characteristic.
  auto known = device();
  if (!known) return failure(known.error());
  if (!known->fields.connected) return failure("the device is not connected");
  return failure("the device offers no characteristic " + characteristic.uuid);
}

Task<Result<Bytes>> BluezPeripheral::read(const Characteristic& characteristic) {
  auto path = object_path_of(characteristic);
  if (!path && same_characteristic(characteristic, battery_stand_in())) {
    auto known = device();
    if (known && known->battery) co_return Bytes{*known->battery};
  }
  if (!path) co_return failure("cannot read " + characteristic.uuid + ": " + path.error());

  MethodCall request{*path,       kCharacteristicInterface, "ReadValue", no_options(), "(ay)",
                     kCallTimeout};
  auto value = co_await backend_->call(std::move(request));
  if (!value) co_return failure(describe(value.error()));
  // The reply is a tuple, and its first element is the byte array. GLib returns a new reference to
  // it, which VariantPtr releases.
  glib::VariantPtr bytes(g_variant_get_child_value(value->get(), 0));
  co_return bytes_of(bytes.get());
}

Task<Status> BluezPeripheral::subscribe(const Characteristic& characteristic) {
  auto path = object_path_of(characteristic);
  if (!path) co_return failure("cannot subscribe to " + characteristic.uuid + ": " + path.error());

  // Recorded first: BlueZ may send the first value before it answers.
  backend_->model().add_subscription(path_, characteristic);
  auto started = co_await backend_->start_notify(*path);
  // InProgress: our own earlier request (or the renewal after a reconnect) is still running.
  if (!started && !started.error().is("org.bluez.Error.InProgress")) {
    // Taken back on failure, or the model would renew after a reconnect a subscription that its
    // caller was told had failed.
    backend_->model().remove_subscription(path_, characteristic);
    co_return failure(describe(started.error()));
  }
  co_return Status{};
}

Task<Status> BluezPeripheral::unsubscribe(const Characteristic& characteristic) {
  auto path = object_path_of(characteristic);
  if (!path) {
    co_return failure("cannot unsubscribe from " + characteristic.uuid + ": " + path.error());
  }
  // Forgotten before the call, so values that arrive while BlueZ answers are not passed on, and a
  // reconnect does not renew it even if StopNotify fails.
  backend_->model().remove_subscription(path_, characteristic);
  auto stopped = co_await backend_->stop_notify(*path);
  if (!stopped) co_return failure(describe(stopped.error()));
  co_return Status{};
}

Task<Result<NotificationStream>> BluezPeripheral::notifications() {
  if (!backend_->model().bluez_present()) co_return failure(kBluezAbsent);
  co_return backend_->model().open_notifications(path_, executor_);
}

Task<Status> BluezPeripheral::disconnect() {
  auto known = device();
  if (!known) co_return failure("cannot disconnect: " + known.error());
  // Comes before the Disconnect request, so that a later connection does not bring back
  // subscriptions of a link that was ended on purpose.
  backend_->model().clear_subscriptions(path_);
  backend_->release_sockets(path_);
  MethodCall request{path_, kDeviceInterface, "Disconnect", nullptr, nullptr, kCallTimeout};
  auto done = co_await backend_->call(std::move(request));
  // NotConnected means that the link is already down, which is what the caller asked for.
  if (!done && !done.error().is("org.bluez.Error.NotConnected")) {
    co_return failure(describe(done.error()));
  }
  co_return Status{};
}

}  // namespace quellmora::ble::bluez
