/*
 * Keeps BlueZ's adapters, devices, services and characteristics in maps by object path and turns
 * their changes into events, notification batches, stream ends and wake-ups. The feeding methods
 * change the maps under mutex_ and gather what must be sent in an Outbox, delivered after the lock
 * is released, so a handler may call back into the model. Values go from value_arrived() or
 * socket_values() through route_values() to a device's streams or its backlog. Listeners are held
 * weakly, so one that its owner dropped leaves its list at the next live() call.
 */
#include "platform/ble/bluez/bluez_model.hpp"

#include <algorithm>

#include "platform/ble/bluez/peripheral_id.hpp"

namespace quellmora::ble::bluez {
namespace {

using Kind = AdapterEvent::Kind;

// The listeners still held by somebody; forgets the others.
template <class T>
std::vector<std::shared_ptr<T>> live(std::vector<std::weak_ptr<T>>& listeners) {
  std::vector<std::shared_ptr<T>> alive;
  std::erase_if(listeners, [&](const std::weak_ptr<T>& weak) {
    // One lock() both tests the listener and pins it, so it cannot expire between the test and its
    // delivery.
    auto strong = weak.lock();
    if (!strong) return true;
    alive.push_back(std::move(strong));
    return false;
  });
  return alive;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string owning_device_path(const std::string& path) {
  auto start = path.find("/dev_");
  if (start == std::string::npos) return {};
  // The search starts one past the match, whose first character is itself a slash. With no further
  // slash, find() gives npos and the whole path comes back, so a device path maps to itself.
  return path.substr(0, path.find('/', start + 1));
}

// Must run without mutex_ held, and once for an Outbox, since it moves the contents out.
// Notifications go before the closes, so a stream gets its last values before it ends. Without a
// handler the resubscribe paths are dropped.
void BluezModel::Outbox::deliver(const std::function<void(const std::string&)>& handler) {
  for (auto& [stream, event] : events) stream->push(std::move(event));
  for (auto& [stream, batch] : notifications) stream->push_all(std::move(batch));
  for (auto& stream : ended) stream->close();
  for (auto& signal : woken) signal->notify();
  if (handler) {
    for (auto& path : resubscribe) handler(path);
  }
}

// ----- Fed on the GLib thread -----

void BluezModel::on_resubscribe(std::function<void(const std::string&)> handler) {
  // The feeding methods copy the handler under the lock and call it later, so a change already
  // under way may still call the previous one after this returns.
  std::lock_guard lock(mutex_);
  resubscribe_handler_ = std::move(handler);
}

void BluezModel::set_bluez_owner(const std::string& owner) {
  Outbox out;
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    // A repeated name changes nothing. Going from no owner to one keeps the maps as they are,
    // while losing the owner or passing straight to another empties them.
    if (owner == owner_) return;
    bool left = !owner_.empty();
    owner_ = owner;
    if (left) {
      // The object manager normally removes every object first; this covers what it left.
      while (!devices_.empty()) device_removed(devices_.begin()->first, out);
      services_.clear();
      characteristics_.clear();
      // The map is emptied before the events are queued. The listeners sit in a map of their own,
      // so they still hear of the change and stay registered if the adapter comes back under the
      // same path.
      auto adapters = std::exchange(adapters_, {});
      for (auto& [path, fields] : adapters) adapter_state_changed(path, out);
    }
    // Copied here because deliver() calls it after the lock is gone.
    handler = resubscribe_handler_;
  }
  out.deliver(handler);
}

void BluezModel::interface_added(const std::string& path, const std::string& interface,
                                 GVariant* properties) {
  Outbox out;
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (interface == kAdapterInterface) {
      // Creates the adapter on first sight; a repeated signal updates the fields already there.
      apply_adapter_changes(adapters_[path], properties);
      // Devices listed before their adapter get their identifiers now.
      for (auto& [device_path, device] : devices_) {
        // The loop visits devices of other adapters too, but id_for() leaves an identifier empty
        // while the device's own adapter or either address is unknown.
        if (device.id.empty()) device.id = id_for(device.fields);
      }
      adapter_state_changed(path, out);
    } else if (interface == kDeviceInterface) {
      device_added(path, properties, out);
    } else if (interface == kServiceInterface) {
      apply_service_changes(services_[path], properties);
    } else if (interface == kCharacteristicInterface) {
      auto& entry = characteristics_[path];
      // Worked out once here, so that route_values() need not take the path apart for each value.
      entry.device_path = owning_device_path(path);
      apply_characteristic_changes(entry.fields, properties);
    } else if (interface == kBatteryInterface) {
      auto device = devices_.find(path);
      if (device != devices_.end()) device->second.battery = battery_percentage(properties);
    }
    handler = resubscribe_handler_;
  }
  out.deliver(handler);
}

void BluezModel::interface_removed(const std::string& path, const std::string& interface) {
  Outbox out;
  {
    std::lock_guard lock(mutex_);
    if (interface == kAdapterInterface) {
      // erase() returns 0 for an unknown path, so removing an adapter twice sends one event.
      if (adapters_.erase(path)) adapter_state_changed(path, out);
    } else if (interface == kDeviceInterface) {
      device_removed(path, out);
    } else if (interface == kServiceInterface) {
      services_.erase(path);
    } else if (interface == kCharacteristicInterface) {
      characteristics_.erase(path);
    } else if (interface == kBatteryInterface) {
      auto device = devices_.find(path);
      if (device != devices_.end()) device->second.battery.reset();
    }
  }
  out.deliver(nullptr);
}

void BluezModel::properties_changed(const std::string& path, const std::string& interface,
                                    GVariant* changed, const gchar* const* invalidated) {
  Outbox out;
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    // Characteristic values come through value_arrived(); nothing else of them changes.
    if (interface == kDeviceInterface) {
      device_changed(path, changed, invalidated, out);
    } else if (interface == kAdapterInterface) {
      auto adapter = adapters_.find(path);
      if (adapter == adapters_.end()) return;
      // Taken before the fields are overwritten: begin_discovery() runs when discovery goes from
      // off to on, and a repeated "on" must not run it again in the middle of a scan.
      bool was_discovering = adapter->second.discovering;
      apply_adapter_changes(adapter->second, changed);
      if (adapter->second.discovering && !was_discovering) {
        for (auto& [device_path, device] : devices_) {
          if (device.fields.adapter_path == path) begin_discovery(device.fields);
        }
      }
      adapter_state_changed(path, out);
    } else if (interface == kBatteryInterface) {
      auto device = devices_.find(path);
      if (device == devices_.end()) return;
      // A change that carries no percentage keeps the last known one.
      if (auto percentage = battery_percentage(changed)) device->second.battery = percentage;
    }
    handler = resubscribe_handler_;
  }
  out.deliver(handler);
}

void BluezModel::device_added(const std::string& path, GVariant* properties, Outbox& out) {
  // For a known path this finds the existing entry, so a repeated signal refreshes the fields
  // without a second kDiscovered event.
  auto [entry, is_new] = devices_.try_emplace(path);
  auto& device = entry->second;
  apply_device_changes(device.fields, properties);
  // Set once and then kept. It comes before the event, which carries it.
  if (device.id.empty()) device.id = id_for(device.fields);
  if (is_new) queue_event(device.fields.adapter_path, {Kind::kDiscovered, device.id, {}, {}}, out);
}

void BluezModel::device_changed(const std::string& path, GVariant* changed,
                                const gchar* const* invalidated, Outbox& out) {
  auto entry = devices_.find(path);
  if (entry == devices_.end()) return;
  auto& device = entry->second;
  // Remembered before the changes are applied, so that the step from unresolved to resolved can be
  // told from a link that was resolved already.
  bool was_resolved = device.fields.services_resolved;
  apply_device_changes(device.fields, changed, invalidated);
  if (device.id.empty()) device.id = id_for(device.fields);

  for (auto& event : device_change_events(device.id, device.fields, changed, invalidated)) {
    queue_event(device.fields.adapter_path, std::move(event), out);
  }
  // This runs on any change while the device is not connected, not just at the moment the link
  // drops. A second run finds no streams left and does no harm.
  if (!device.fields.connected) end_streams(device, out);
  // end_streams() leaves the subscriptions in place, so after a reconnect they are still here to
  // renew. It must run first, as it clears keeps_pending, which the renewal sets again.
  if (device.fields.services_resolved && !was_resolved && !device.subscriptions.empty()) {
    queue_resubscriptions(path, device, out);
    device.keeps_pending = true;  // the renewal is a new subscription
  }
  wake_watchers(device, out);
}

void BluezModel::device_removed(const std::string& path, Outbox& out) {
  auto entry = devices_.find(path);
  if (entry == devices_.end()) return;
  auto& device = entry->second;
  // A device that goes away while unconnected sends no event, because its disconnection was
  // reported earlier or there was no link.
  if (device.fields.connected) {
    queue_event(device.fields.adapter_path, {Kind::kDisconnected, device.id, {}, {}}, out);
  }
  // Nothing is left to wait for: the device's streams end now.
  device.open_sockets = 0;
  for (auto& stream : live(device.ending)) out.ended.push_back(std::move(stream));
  // With the socket count at zero this closes the streams now, instead of parking them in an entry
  // that is about to be erased.
  end_streams(device, out);
  wake_watchers(device, out);
  // Erased last: `path` may be a reference to this entry's own key, as it is when
  // set_bluez_owner() calls, and `device` points into the entry.
  devices_.erase(entry);
}

void BluezModel::adapter_state_changed(const std::string& adapter_path, Outbox& out) {
  queue_event(adapter_path, {Kind::kStateUpdate, {}, {}, {}}, out);
}

bool BluezModel::value_arrived(const char* sender, const std::string& characteristic_path,
                               GVariant* value) {
  Outbox out;
  {
    std::lock_guard lock(mutex_);
    // The sender is compared with BlueZ's unique bus name, so while no owner is known each signal
    // is refused. True means that the signal was BlueZ's, even if route_values() then finds nobody
    // to take the value.
    if (owner_.empty() || !sender || owner_ != sender) return false;
    std::vector<Bytes> values;
    values.push_back(bytes_of(value));
    route_values(characteristic_path, std::move(values), out);
  }
  out.deliver(nullptr);
  return true;
}

void BluezModel::socket_values(const std::string& characteristic_path, std::vector<Bytes> values) {
  Outbox out;
  {
    std::lock_guard lock(mutex_);
    route_values(characteristic_path, std::move(values), out);
  }
  out.deliver(nullptr);
}

void BluezModel::socket_opened(const std::string& characteristic_path) {
  std::lock_guard lock(mutex_);
  auto device = devices_.find(owning_device_path(characteristic_path));
  // A socket of an unknown device is not counted, so its later close may find a count of zero.
  if (device != devices_.end()) ++device->second.open_sockets;
}

void BluezModel::socket_closed(const std::string& characteristic_path) {
  Outbox out;
  {
    std::lock_guard lock(mutex_);
    auto device = devices_.find(owning_device_path(characteristic_path));
    if (device == devices_.end()) return;
    auto& entry = device->second;
    // With two sockets open, the first close takes the count from 2 to 1 and does nothing; the
    // second takes it to 0 and ends the parked streams. The test for a positive count covers a
    // late close after the device was removed and added again, when the new entry starts at 0.
    if (entry.open_sockets > 0 && --entry.open_sockets == 0) {
      for (auto& stream : live(entry.ending)) out.ended.push_back(std::move(stream));
      entry.ending.clear();
    }
  }
  out.deliver(nullptr);
}

void BluezModel::route_values(const std::string& characteristic_path, std::vector<Bytes> values,
                              Outbox& out) {
  auto characteristic = characteristics_.find(characteristic_path);
  if (characteristic == characteristics_.end()) return;
  auto device = devices_.find(characteristic->second.device_path);
  // Values are dropped while the characteristic, its device or its service is unknown, as a
  // subscription is looked up by the UUIDs of both service and characteristic.
  auto service_uuid = service_uuid_of(characteristic->second);
  if (device == devices_.end() || !service_uuid) return;

  auto& entry = device->second;
  const auto& uuid = characteristic->second.fields.uuid;
  if (!entry.subscriptions.contains({*service_uuid, uuid})) return;

  // Parked streams come along because their socket may still deliver the old link's last values;
  // they stay open until socket_closed() ends them.
  auto streams = live(entry.ending);
  for (auto& stream : live(entry.streams)) streams.push_back(std::move(stream));
  if (streams.empty()) {
    // The flag is set by a subscription and cleared by the first stream, so once that stream has
    // been opened and dropped, values without a listener are discarded.
    if (!entry.keeps_pending) return;
    for (auto& value : values) {
      // The oldest value makes room: with 1024 kept, the next one pushes out the first.
      if (entry.pending.size() == kPendingLimit) entry.pending.pop_front();
      entry.pending.push_back({uuid, std::move(value)});
    }
    return;
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // The last stream takes the values themselves, the others copies.
    bool last = i + 1 == streams.size();
    std::vector<Notification> batch;
    batch.reserve(values.size());
    // With three streams, the first two copy the value and the third takes it. Moving any earlier
    // would hand the remaining streams empty values.
    for (auto& value : values) batch.push_back({uuid, last ? std::move(value) : value});
    out.notifications.emplace_back(std::move(streams[i]), std::move(batch));
  }
}

void BluezModel::end_streams(DeviceEntry& device, Outbox& out) {
  if (device.open_sockets > 0) {
    // The socket may still hold the link's last values: the streams end with it.
    for (auto& stream : live(device.streams)) device.ending.push_back(std::move(stream));
  } else {
    for (auto& stream : live(device.streams)) out.ended.push_back(std::move(stream));
  }
  // The next link starts with no streams and no backlog. Subscriptions are left alone, for
  // device_changed() to renew.
  device.streams.clear();
  device.pending.clear();
  device.keeps_pending = false;
}

void BluezModel::wake_watchers(DeviceEntry& device, Outbox& out) {
  // Waking does not unregister a watcher: live() drops just the expired ones, so a waiter
  // registers once and hears of later changes too.
  for (auto& signal : live(device.watchers)) out.woken.push_back(std::move(signal));
}

void BluezModel::queue_resubscriptions(const std::string& device_path, const DeviceEntry& device,
                                       Outbox& out) {
  if (device.subscriptions.empty()) return;
  // The map is sorted by path, so a device's characteristics lie side by side from this bound on.
  // The slash keeps out a sibling whose name merely begins alike: "dev_A/" does not match
  // "dev_AB/service1".
  for (auto it = characteristics_.lower_bound(device_path + "/");
       it != characteristics_.end() && starts_with(it->first, device_path + "/"); ++it) {
    auto service_uuid = service_uuid_of(it->second);
    if (service_uuid && device.subscriptions.contains({*service_uuid, it->second.fields.uuid})) {
      out.resubscribe.push_back(it->first);
    }
  }
}

void BluezModel::queue_event(const std::string& adapter_path, AdapterEvent event, Outbox& out) {
  auto listeners = adapter_listeners_.find(adapter_path);
  // Events are not stored: a listener added later has to read the current state itself.
  if (listeners == adapter_listeners_.end()) return;
  for (auto& stream : live(listeners->second)) out.events.emplace_back(std::move(stream), event);
}

std::string BluezModel::id_for(const DeviceFields& fields) const {
  auto adapter = adapters_.find(fields.adapter_path);
  // The identifier is made from both addresses, so it stays empty until both are known; callers
  // take an empty one as "try again later".
  if (adapter == adapters_.end() || adapter->second.address.empty() || fields.address.empty()) {
    return {};
  }
  return peripheral_id(adapter->second.address, fields.address);
}

std::optional<Uuid> BluezModel::service_uuid_of(const CharacteristicEntry& characteristic) const {
  // Looked up at each use rather than stored, so a characteristic may be reported before its
  // service and becomes usable once that arrives.
  auto service = services_.find(characteristic.fields.service_path);
  if (service == services_.end()) return std::nullopt;
  return service->second.uuid;
}

// ----- Read from any thread -----

bool BluezModel::bluez_present() const {
  std::lock_guard lock(mutex_);
  return !owner_.empty();
}

// Like the other readers, this returns copies, so the caller works without the lock. A path may be
// gone by the time it is used, and a lookup then returns nullopt.
std::vector<std::string> BluezModel::adapter_paths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [path, fields] : adapters_) paths.push_back(path);
  return paths;
}

std::optional<AdapterFields> BluezModel::adapter(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto adapter = adapters_.find(path);
  if (adapter == adapters_.end()) return std::nullopt;
  return adapter->second;
}

std::vector<BluezModel::DeviceRef> BluezModel::devices_of(const std::string& adapter_path) const {
  std::lock_guard lock(mutex_);
  std::vector<DeviceRef> devices;
  for (const auto& [path, device] : devices_) {
    // Devices still waiting for their identifier are left out, as callers could not address them.
    if (device.fields.adapter_path == adapter_path && !device.id.empty()) {
      devices.push_back({path, device.id});
    }
  }
  return devices;
}

std::optional<BluezModel::DeviceSnapshot> BluezModel::device(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto device = devices_.find(path);
  if (device == devices_.end()) return std::nullopt;
  return DeviceSnapshot{device->second.fields, device->second.battery};
}

std::optional<CharacteristicFields> BluezModel::characteristic(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto characteristic = characteristics_.find(path);
  if (characteristic == characteristics_.end()) return std::nullopt;
  return characteristic->second.fields;
}

std::vector<BluezModel::CharacteristicRef> BluezModel::characteristics_of(
    const std::string& device_path) const {
  std::lock_guard lock(mutex_);
  std::vector<CharacteristicRef> found;
  auto prefix = device_path + "/";
  for (auto it = characteristics_.lower_bound(prefix);
       it != characteristics_.end() && starts_with(it->first, prefix); ++it) {
    auto service_uuid = service_uuid_of(it->second);
    if (!service_uuid) continue;
    found.push_back(
        {it->first, {it->second.fields.uuid, *service_uuid, it->second.fields.properties}});
  }
  return found;
}

void BluezModel::add_adapter_listener(const std::string& adapter_path, const EventStream& stream) {
  std::lock_guard lock(mutex_);
  // The adapter need not exist yet. The caller must keep the stream alive, since the list holds it
  // weakly.
  adapter_listeners_[adapter_path].push_back(stream);
}

Result<NotificationStream> BluezModel::open_notifications(const std::string& device_path,
                                                          async::Executor executor) {
  std::lock_guard lock(mutex_);
  auto device = devices_.find(device_path);
  if (device == devices_.end()) return failure("the device is no longer known to BlueZ");
  auto& entry = device->second;
  if (!entry.fields.connected) return failure("the device is not connected");
  auto stream = std::make_shared<async::Queue<Notification>>(std::move(executor));
  // The backlog goes in before the stream is listed, all under one lock, so a newer value cannot
  // overtake an older one. A second stream starts without it.
  for (auto& notification : entry.pending) stream->push(std::move(notification));
  entry.pending.clear();
  entry.keeps_pending = false;
  entry.streams.push_back(stream);
  return stream;
}

void BluezModel::add_subscription(const std::string& device_path,
                                  const Characteristic& characteristic) {
  std::lock_guard lock(mutex_);
  auto device = devices_.find(device_path);
  if (device == devices_.end()) return;
  auto& entry = device->second;
  // Being a set, it holds a repeated subscription once, though the backlog is still started
  // afresh.
  entry.subscriptions.insert({characteristic.service_uuid, characteristic.uuid});
  // A new subscription starts a new backlog: what came before it belongs to no stream.
  entry.pending.clear();
  entry.keeps_pending = true;
}

void BluezModel::remove_subscription(const std::string& device_path,
                                     const Characteristic& characteristic) {
  std::lock_guard lock(mutex_);
  auto device = devices_.find(device_path);
  if (device == devices_.end()) return;
  // Open streams stay open; route_values() just stops passing on this characteristic's values.
  device->second.subscriptions.erase({characteristic.service_uuid, characteristic.uuid});
}

void BluezModel::clear_subscriptions(const std::string& device_path) {
  std::lock_guard lock(mutex_);
  auto device = devices_.find(device_path);
  if (device == devices_.end()) return;
  // With nothing left to renew, a later reconnect does not subscribe again. Streams close when the
  // link's end is reported, not here.
  device->second.subscriptions.clear();
  device->second.pending.clear();
  device->second.keeps_pending = false;
}

void BluezModel::add_watcher(const std::string& device_path, const ChangeSignal& signal) {
  {
    std::lock_guard lock(mutex_);
    auto device = devices_.find(device_path);
    if (device != devices_.end()) {
      device->second.watchers.push_back(signal);
      return;
    }
  }
  signal->notify();  // already gone: let the waiter look again at once
}

}  // namespace quellmora::ble::bluez
