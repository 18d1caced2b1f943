#pragma once
// Reading BlueZ's D-Bus properties into plain records. Pure functions over GVariant values, so the
// mapping can be checked without a bus.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/central.hpp"
#include "platform/glib/glib_ptr.hpp"

namespace quellmora::ble::bluez {

inline constexpr const char* kBluezName = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";
inline constexpr const char* kBatteryInterface = "org.bluez.Battery1";

struct AdapterFields {
  std::string address;
  bool powered = false;
  bool discovering = false;
};

// What we keep of org.bluez.Device1.
struct DeviceFields {
  std::string address;
  std::string adapter_path;
  std::optional<std::string> name;
  std::optional<std::string> alias;
  std::optional<std::int16_t> rssi;
  std::vector<Uuid> uuids;
  std::map<Uuid, Bytes> service_data;
  std::map<std::uint16_t, Bytes> manufacturer_data;
  bool connected = false;
  bool services_resolved = false;
  // An advertisement was heard since the adapter's discovery last started.
  bool heard = false;
};

struct ServiceFields {
  Uuid uuid;
};

struct CharacteristicFields {
  Uuid uuid;
  std::string service_path;
  std::uint8_t properties = 0;
  bool offers_acquire = false;  // NotifyAcquired is listed: AcquireNotify is there to ask
};

// `changed` is an a{sv} dictionary; `invalidated` a NULL-terminated list (may be null).
void apply_adapter_changes(AdapterFields& fields, GVariant* changed);
void apply_device_changes(DeviceFields& fields, GVariant* changed,
                          const gchar* const* invalidated = nullptr);
// The adapter started discovering: what was heard before says nothing about now.
void begin_discovery(DeviceFields& fields);
void apply_service_changes(ServiceFields& fields, GVariant* changed);
void apply_characteristic_changes(CharacteristicFields& fields, GVariant* changed);
std::optional<std::uint8_t> battery_percentage(GVariant* properties);

// GattCharacteristic1.Flags as GATT characteristic property bits.
std::uint8_t property_bits(const std::vector<std::string>& flags);

// The adapter events that a Device1 PropertiesChanged signal stands for, in a fixed order.
// `fields` is the record after the change was applied.
std::vector<AdapterEvent> device_change_events(const std::string& peripheral_id,
                                               const DeviceFields& fields, GVariant* changed,
                                               const gchar* const* invalidated);

// BlueZ's Name is both the system's name and the advertised local name (BlueZ keeps the advertised
// name there until the GAP name is read). Without a Name, Alias is used only when somebody set it:
// BlueZ's default Alias is the address with dashes, which is no name at all.
std::optional<std::string> primary_name(const DeviceFields& fields);
PeripheralProperties to_properties(const DeviceFields& fields);

// The argument of Adapter1.SetDiscoveryFilter: "(a{sv})".
glib::VariantPtr discovery_filter(const ScanFilter& filter);

// A value of type "ay" as bytes.
Bytes bytes_of(GVariant* value);

}  // namespace quellmora::ble::bluez
