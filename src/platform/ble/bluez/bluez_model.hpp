#pragma once
// What the backend knows of BlueZ's objects, kept up to date from the object manager's signals on
// the GLib thread and read from any thread. It also routes changes to their listeners: adapter
// events, notification streams and tasks waiting for a device to change.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/async/signal.hpp"
#include "platform/ble/bluez/bluez_properties.hpp"
#include "platform/ble/central.hpp"

namespace quellmora::ble::bluez {

using ChangeSignal = std::shared_ptr<async::Signal>;

class BluezModel {
 public:
  // Notifications that arrive after a subscription and before its first stream are kept for that
  // stream, up to this many. Later ones reach only the streams open when they arrive.
  static constexpr std::size_t kPendingLimit = 1024;

  // --- Fed on the GLib thread ---
  // BlueZ's unique bus name, empty while org.bluez has no owner.
  void set_bluez_owner(const std::string& owner);
  void interface_added(const std::string& path, const std::string& interface, GVariant* properties);
  void interface_removed(const std::string& path, const std::string& interface);
  void properties_changed(const std::string& path, const std::string& interface, GVariant* changed,
                          const gchar* const* invalidated);
  // Called on the GLib thread with each characteristic to subscribe to again once a device that
  // had subscriptions has its services resolved after a reconnect.
  void on_resubscribe(std::function<void(const std::string& characteristic_path)> handler);

  // --- Fed on GDBus's message thread, ahead of the object cache ---
  // A new Value of a characteristic (type "ay"); it goes to the device's notification streams
  // when the characteristic is subscribed. Returns whether the signal came from BlueZ.
  bool value_arrived(const char* sender, const std::string& characteristic_path, GVariant* value);

  // --- Fed by the readers of AcquireNotify sockets, on the Asio run time ---
  // Values read from the socket of a characteristic, in the order they were read.
  void socket_values(const std::string& characteristic_path, std::vector<Bytes> values);
  // While a device has an open socket, the end of its link waits for the socket's end, so that
  // every value read from it reaches the streams before they close.
  void socket_opened(const std::string& characteristic_path);
  void socket_closed(const std::string& characteristic_path);

  // --- Read from any thread ---
  struct DeviceRef {
    std::string path;
    std::string id;
  };
  struct DeviceSnapshot {
    DeviceFields fields;
    std::optional<std::uint8_t> battery;
  };
  struct CharacteristicRef {
    std::string path;
    Characteristic info;
  };

  bool bluez_present() const;
  std::vector<std::string> adapter_paths() const;
  std::optional<AdapterFields> adapter(const std::string& path) const;
  std::vector<DeviceRef> devices_of(const std::string& adapter_path) const;
  std::optional<DeviceSnapshot> device(const std::string& path) const;
  std::optional<CharacteristicFields> characteristic(const std::string& path) const;
  // In path order, which is BlueZ's handle order.
  std::vector<CharacteristicRef> characteristics_of(const std::string& device_path) const;

  void add_adapter_listener(const std::string& adapter_path, const EventStream& stream);
  // Fails when the device is gone or not connected: the stream would end at once.
  Result<NotificationStream> open_notifications(const std::string& device_path,
                                                async::Executor executor);
  // Recorded before StartNotify is sent, so no early value is dropped.
  void add_subscription(const std::string& device_path, const Characteristic& characteristic);
  void remove_subscription(const std::string& device_path, const Characteristic& characteristic);
  void clear_subscriptions(const std::string& device_path);
  // `signal` gets a value on every change of the device and when it goes away.
  void add_watcher(const std::string& device_path, const ChangeSignal& signal);

 private:
  using Subscription = std::pair<Uuid, Uuid>;  // service UUID, characteristic UUID

  struct DeviceEntry {
    DeviceFields fields;
    std::string id;
    std::optional<std::uint8_t> battery;
    std::set<Subscription> subscriptions;
    std::vector<std::weak_ptr<async::Queue<Notification>>> streams;
    std::deque<Notification> pending;
    bool keeps_pending = false;  // from a subscription until its first stream
    int open_sockets = 0;
    // Streams whose link ended while a socket was open: they close with the last socket.
    std::vector<std::weak_ptr<async::Queue<Notification>>> ending;
    std::vector<std::weak_ptr<async::Signal>> watchers;
  };
  struct CharacteristicEntry {
    CharacteristicFields fields;
    std::string device_path;
  };

  // What a change asks to be sent once the lock is released, in order.
  struct Outbox {
    std::vector<std::pair<EventStream, AdapterEvent>> events;
    std::vector<std::pair<NotificationStream, std::vector<Notification>>> notifications;
    std::vector<NotificationStream> ended;
    std::vector<ChangeSignal> woken;
    std::vector<std::string> resubscribe;
    void deliver(const std::function<void(const std::string&)>& resubscribe_handler);
  };

  void device_added(const std::string& path, GVariant* properties, Outbox& out);
  void device_changed(const std::string& path, GVariant* changed, const gchar* const* invalidated,
                      Outbox& out);
  void device_removed(const std::string& path, Outbox& out);
  void adapter_state_changed(const std::string& adapter_path, Outbox& out);
  void end_streams(DeviceEntry& device, Outbox& out);
  // Routes values of a characteristic, in order, to its device's streams as one batch for each,
  // or keeps them for the first stream.
  void route_values(const std::string& characteristic_path, std::vector<Bytes> values, Outbox& out);
  void wake_watchers(DeviceEntry& device, Outbox& out);
  void queue_resubscriptions(const std::string& device_path, const DeviceEntry& device,
                             Outbox& out);
  void queue_event(const std::string& adapter_path, AdapterEvent event, Outbox& out);
  std::string id_for(const DeviceFields& fields) const;
  std::optional<Uuid> service_uuid_of(const CharacteristicEntry& characteristic) const;

  mutable std::mutex mutex_;
  std::string owner_;
  std::map<std::string, AdapterFields> adapters_;
  std::map<std::string, DeviceEntry> devices_;
  std::map<std::string, ServiceFields> services_;
  std::map<std::string, CharacteristicEntry> characteristics_;
  std::map<std::string, std::vector<std::weak_ptr<async::Queue<AdapterEvent>>>> adapter_listeners_;
  std::function<void(const std::string&)> resubscribe_handler_;
};

// "/org/bluez/hci0/dev_C0_FF_EE_00_00_01/service000a/char000b" -> ".../dev_C0_FF_EE_00_00_01".
std::string owning_device_path(const std::string& path);

}  // namespace quellmora::ble::bluez
