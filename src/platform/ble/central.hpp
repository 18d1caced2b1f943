#pragma once
// The Bluetooth LE central interface that the heart-rate core is written against.
//
// Backends: bluez/ (BlueZ over D-Bus) and memory/ (scriptable, for the core's tests). A macOS
// backend would implement the same classes over CoreBluetooth. Every failure carries a text
// description; handles are shared pointers, so a copy refers to the same adapter or peripheral.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/queue.hpp"
#include "platform/async/task.hpp"
#include "platform/result.hpp"

namespace quellmora::ble {

using async::Task;
using Bytes = std::vector<std::uint8_t>;
// A 128-bit UUID in its 36-character lower-case hyphenated text form.
using Uuid = std::string;

// Expands a 16-bit Bluetooth SIG number to its full UUID in the base form.
std::string sig_uuid(std::uint16_t short_uuid);

// GATT characteristic property bits.
namespace property {
inline constexpr std::uint8_t kBroadcast = 0x01;
inline constexpr std::uint8_t kRead = 0x02;
inline constexpr std::uint8_t kWriteWithoutResponse = 0x04;
inline constexpr std::uint8_t kWrite = 0x08;
inline constexpr std::uint8_t kNotify = 0x10;
inline constexpr std::uint8_t kIndicate = 0x20;
inline constexpr std::uint8_t kAuthenticatedSignedWrites = 0x40;
inline constexpr std::uint8_t kExtendedProperties = 0x80;
}  // namespace property

struct PeripheralProperties {
  std::optional<std::string> name;        // the system's name, else the advertised local name
  std::optional<std::string> local_name;  // the advertised local name itself
  std::optional<std::int16_t> rssi;       // dBm of the latest advertisement
  std::vector<Uuid> services;             // advertised service UUIDs
  std::map<Uuid, Bytes> service_data;     // advertised service data by service UUID
  // Advertised manufacturer-specific data by company identifier, without the identifier's bytes.
  std::map<std::uint16_t, Bytes> manufacturer_data;
  // Heard during the adapter's current (or latest) discovery, or linked now. The system also
  // lists paired and earlier seen peripherals that may be far away.
  bool in_range = true;
};

// Why a connect failed, as far as the caller acts on it.
struct ConnectError {
  enum class Kind {
    kPermanent,       // trying again will not help
    kTransient,       // the radio gave up this attempt; the next one usually succeeds
    kAuthentication,  // the sensor refused the bond the system holds
    kTimedOut,        // no link within the limit
  };
  Kind kind = Kind::kPermanent;
  std::string description;
};

using ConnectStatus = std::expected<void, ConnectError>;

struct Characteristic {
  Uuid uuid;
  Uuid service_uuid;
  std::uint8_t properties = 0;
};

struct Notification {
  Uuid characteristic;
  Bytes value;
};

struct AdapterEvent {
  enum class Kind {
    kDiscovered,
    kUpdated,
    kConnected,
    kDisconnected,
    kServicesModified,
    kManufacturerData,
    kServiceData,
    kServices,
    kRssiUpdate,
    kStateUpdate,  // carries no peripheral identifier
  };
  Kind kind = Kind::kUpdated;
  std::string peripheral_id;                              // empty for kStateUpdate
  std::map<Uuid, Bytes> service_data;                     // kServiceData
  std::vector<Uuid> services;                             // kServices
  std::map<std::uint16_t, Bytes> manufacturer_data = {};  // kManufacturerData
};

struct ScanFilter {
  std::vector<Uuid> services;  // empty: every advertising peripheral
  // Every advertisement, also one that repeats the last: a peripheral that only broadcasts its
  // readings may send the same data twice. Costs an event per advertisement of every peripheral
  // in range, so it is asked for only while such a peripheral is followed.
  bool every_advertisement = false;
  bool operator==(const ScanFilter&) const = default;
};

using EventStream = async::QueuePtr<AdapterEvent>;
using NotificationStream = async::QueuePtr<Notification>;
using Duration = std::chrono::milliseconds;

class Peripheral {
 public:
  virtual ~Peripheral() = default;

  // Stable identifier, a UUID in the 36-character lower-case hyphenated form.
  virtual std::string id() const = 0;
  // What the system knows of the peripheral; nullopt when it knows nothing yet.
  virtual Task<Result<std::optional<PeripheralProperties>>> properties() = 0;
  virtual Task<Result<bool>> is_connected() = 0;
  virtual Task<ConnectStatus> connect(Duration limit) = 0;
  // After success, characteristics() lists every characteristic of every service.
  virtual Task<Status> discover_services(Duration limit) = 0;
  virtual std::vector<Characteristic> characteristics() const = 0;
  virtual Task<Result<Bytes>> read(const Characteristic& characteristic) = 0;
  virtual Task<Status> subscribe(const Characteristic& characteristic) = 0;
  // Switches the characteristic's notifications off; the notification stream stays open.
  virtual Task<Status> unsubscribe(const Characteristic& characteristic) = 0;
  // Notifications of every subscribed characteristic; the stream ends when the link ends.
  virtual Task<Result<NotificationStream>> notifications() = 0;
  virtual Task<Status> disconnect() = 0;
};

using PeripheralPtr = std::shared_ptr<Peripheral>;

class Adapter {
 public:
  virtual ~Adapter() = default;

  virtual Task<Result<EventStream>> events() = 0;
  virtual Task<Status> start_scan(const ScanFilter& filter) = 0;
  virtual Task<Status> stop_scan() = 0;
  // Every peripheral known through this adapter, in the backend's order.
  virtual Task<Result<std::vector<PeripheralPtr>>> peripherals() = 0;
};

using AdapterPtr = std::shared_ptr<Adapter>;

class Central {
 public:
  virtual ~Central() = default;
  virtual Task<Result<std::vector<AdapterPtr>>> adapters() = 0;
};

using CentralPtr = std::shared_ptr<Central>;

}  // namespace quellmora::ble
