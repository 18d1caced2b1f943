/*
 * Merges BlueZ property dictionaries into plain records, and turns those records into events and
 * peripheral properties. The apply functions change only what a dictionary holds: a key that is
 * absent or has an unexpected type leaves its field alone. For a device signal the record must be
 * updated first, because device_change_events copies service lists and data from it.
 * begin_discovery resets the heard mark that apply_device_changes sets and to_properties reads. In
 * the other direction, discovery_filter builds the argument for a scan.
 */
#include "platform/ble/bluez/bluez_properties.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace quellmora::ble::bluez {
namespace {

// Yields null for a null dictionary, a missing key or a value of another type, since
// g_variant_lookup_value checks the type itself. Callers need just one test before they use a
// typed getter.
glib::VariantPtr lookup(GVariant* dict, const char* key, const GVariantType* type) {
  return glib::VariantPtr(dict ? g_variant_lookup_value(dict, key, type) : nullptr);
}

// Asks whether a signal mentions the key at all, so the value's type does not matter here. Either
// source may be null, and the invalidated list ends at its null entry.
bool has_key(GVariant* dict, const gchar* const* invalidated, const char* key) {
  if (dict) {
    glib::VariantPtr value(g_variant_lookup_value(dict, key, nullptr));
    if (value) return true;
  }
  for (auto p = invalidated; p && *p; ++p) {
    if (std::strcmp(*p, key) == 0) return true;
  }
  return false;
}

bool is_invalidated(const gchar* const* invalidated, const char* key) {
  return has_key(nullptr, invalidated, key);
}

// UUIDs pass through here before they are stored, so two spellings of one UUID give the same map
// key. The cast matters: std::tolower is undefined for the negative values a plain char can hold.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<std::string> lookup_string(GVariant* dict, const char* key) {
  auto value = lookup(dict, key, G_VARIANT_TYPE_STRING);
  // D-Bus object paths, such as a device's Adapter, are a type of their own and would be missed by
  // the string lookup. g_variant_get_string reads both types.
  if (!value) value = lookup(dict, key, G_VARIANT_TYPE_OBJECT_PATH);
  if (!value) return std::nullopt;
  return std::string(g_variant_get_string(value.get(), nullptr));
}

std::optional<bool> lookup_bool(GVariant* dict, const char* key) {
  auto value = lookup(dict, key, G_VARIANT_TYPE_BOOLEAN);
  if (!value) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

std::optional<std::vector<std::string>> lookup_strings(GVariant* dict, const char* key) {
  auto value = lookup(dict, key, G_VARIANT_TYPE_STRING_ARRAY);
  if (!value) return std::nullopt;
  std::vector<std::string> strings;
  gsize count = 0;
  const gchar** items = g_variant_get_strv(value.get(), &count);
  for (gsize i = 0; i < count; ++i) strings.emplace_back(items[i]);
  // g_variant_get_strv allocates only the array, while the strings stay inside the variant. They
  // have been copied by now, so freeing the array alone is enough.
  g_free(items);
  return strings;
}

std::map<Uuid, Bytes> service_data_of(GVariant* dict) {
  std::map<Uuid, Bytes> data;
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const gchar* key = nullptr;
  GVariant* boxed = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &boxed)) {
    // Each step hands over a new reference in boxed, which has to be released even when the entry
    // is skipped for its type. The key is only borrowed (&s), and lower copies it.
    glib::VariantPtr value(boxed);
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BYTESTRING)) {
      data[lower(key)] = bytes_of(value.get());
    }
  }
  return data;
}

// ManufacturerData, a{qv} of ay: the company identifier's bytes are BlueZ's key, not data.
std::map<std::uint16_t, Bytes> manufacturer_data_of(GVariant* dict) {
  std::map<std::uint16_t, Bytes> data;
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  guint16 company = 0;
  GVariant* boxed = nullptr;
  while (g_variant_iter_next(&iter, "{qv}", &company, &boxed)) {
    glib::VariantPtr value(boxed);
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BYTESTRING)) {
      data[company] = bytes_of(value.get());
    }
  }
  return data;
}

// BlueZ's Alias when nobody set one: the address with dashes for colons.
bool is_default_alias(const std::string& alias, const std::string& address) {
  // Letter case is ignored: an address that begins AB:CD gives a dashed form that begins AB-CD,
  // and an alias in the form ab-cd still counts as the default. So does the address with its
  // colons kept, or an empty alias.
  auto dashed = address;
  std::replace(dashed.begin(), dashed.end(), ':', '-');
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  return alias.empty() || same(alias, dashed) || same(alias, address);
}

}  // namespace

Bytes bytes_of(GVariant* value) {
  gsize size = 0;
  // The pointer leads into the variant's own memory, so the bytes are copied out before the caller
  // can release it. An empty array gives size 0 and an empty result.
  auto data = static_cast<const std::uint8_t*>(
      g_variant_get_fixed_array(value, &size, sizeof(std::uint8_t)));
  return Bytes(data, data + size);
}

void apply_adapter_changes(AdapterFields& fields, GVariant* changed) {
  if (auto address = lookup_string(changed, "Address")) fields.address = *address;
  if (auto powered = lookup_bool(changed, "Powered")) fields.powered = *powered;
  if (auto discovering = lookup_bool(changed, "Discovering")) fields.discovering = *discovering;
}

// Changes go in before invalidations, so a Name or UUIDs key found in both ends up cleared. RSSI
// differs, because a new value sets heard and that blocks its reset.
void apply_device_changes(DeviceFields& fields, GVariant* changed,
                          const gchar* const* invalidated) {
  if (auto address = lookup_string(changed, "Address")) fields.address = *address;
  if (auto adapter = lookup_string(changed, "Adapter")) fields.adapter_path = *adapter;
  if (auto name = lookup_string(changed, "Name")) fields.name = *name;
  if (auto alias = lookup_string(changed, "Alias")) fields.alias = *alias;
  if (auto rssi = lookup(changed, "RSSI", G_VARIANT_TYPE_INT16)) {
    fields.rssi = g_variant_get_int16(rssi.get());
    fields.heard = true;
  }
  if (auto uuids = lookup_strings(changed, "UUIDs")) {
    // The property carries the complete list, so it replaces the old one; appending would keep
    // services that are gone.
    fields.uuids.clear();
    for (auto& uuid : *uuids) fields.uuids.push_back(lower(uuid));
  }
  if (auto data = lookup(changed, "ServiceData", G_VARIANT_TYPE_VARDICT)) {
    fields.service_data = service_data_of(data.get());
  }
  if (auto data = lookup(changed, "ManufacturerData", G_VARIANT_TYPE("a{qv}"))) {
    fields.manufacturer_data = manufacturer_data_of(data.get());
  }
  if (auto connected = lookup_bool(changed, "Connected")) fields.connected = *connected;
  if (auto resolved = lookup_bool(changed, "ServicesResolved")) {
    fields.services_resolved = *resolved;
  }
  // BlueZ invalidates what it no longer knows, RSSI most of all once discovery stops; the signal
  // of a device heard in that discovery stays as it was last heard.
  if (is_invalidated(invalidated, "Name")) fields.name.reset();
  // Example: an RSSI of -60 sets heard, and a later invalidation leaves -60 in place. It goes away
  // when begin_discovery runs.
  if (is_invalidated(invalidated, "RSSI") && !fields.heard) fields.rssi.reset();
  if (is_invalidated(invalidated, "UUIDs")) fields.uuids.clear();
  if (is_invalidated(invalidated, "ServiceData")) fields.service_data.clear();
  if (is_invalidated(invalidated, "ManufacturerData")) fields.manufacturer_data.clear();
}

// Name, services and advertised data survive a new discovery. Until the next RSSI value arrives,
// to_properties reports the device in range only if it is connected.
void begin_discovery(DeviceFields& fields) {
  fields.heard = false;
  fields.rssi.reset();
}

void apply_service_changes(ServiceFields& fields, GVariant* changed) {
  if (auto uuid = lookup_string(changed, "UUID")) fields.uuid = lower(*uuid);
}

void apply_characteristic_changes(CharacteristicFields& fields, GVariant* changed) {
  if (auto uuid = lookup_string(changed, "UUID")) fields.uuid = lower(*uuid);
  if (auto service = lookup_string(changed, "Service")) fields.service_path = *service;
  if (auto flags = lookup_strings(changed, "Flags")) fields.properties = property_bits(*flags);
  // The presence of the property counts, not its value: a NotifyAcquired of false also sets the
  // flag, and nothing here clears it again.
  if (lookup_bool(changed, "NotifyAcquired")) fields.offers_acquire = true;
}

// Empty when the property is missing or is not a single byte, so a caller can tell an unknown
// level from 0.
std::optional<std::uint8_t> battery_percentage(GVariant* properties) {
  auto value = lookup(properties, "Percentage", G_VARIANT_TYPE_BYTE);
  if (!value) return std::nullopt;
  return g_variant_get_byte(value.get());
}

std::uint8_t property_bits(const std::vector<std::string>& flags) {
  static const std::pair<const char*, std::uint8_t> kFlagBits[] = {
      {"broadcast", property::kBroadcast},
      {"read", property::kRead},
      {"write-without-response", property::kWriteWithoutResponse},
      {"write", property::kWrite},
      {"notify", property::kNotify},
      {"indicate", property::kIndicate},
      {"authenticated-signed-writes", property::kAuthenticatedSignedWrites},
      {"extended-properties", property::kExtendedProperties},
      // Extended properties that BlueZ lists on their own.
      {"reliable-write", property::kExtendedProperties},
      {"writable-auxiliaries", property::kExtendedProperties},
      // Reads and writes that need a secure link are still reads and writes.
      {"encrypt-read", property::kRead},
      {"encrypt-authenticated-read", property::kRead},
      {"secure-read", property::kRead},
      {"encrypt-write", property::kWrite},
      {"encrypt-authenticated-write", property::kWrite},
      {"secure-write", property::kWrite},
  };
  std::uint8_t bits = 0;
  // Several flags may share a bit, and OR makes repeats harmless: "read", "encrypt-read" and
  // "notify" together give kRead | kNotify. Flags that are not in the table add nothing.
  for (const auto& flag : flags) {
    for (const auto& [name, bit] : kFlagBits) {
      if (flag == name) bits |= bit;
    }
  }
  return bits;
}

std::vector<AdapterEvent> device_change_events(const std::string& peripheral_id,
                                               const DeviceFields& fields, GVariant* changed,
                                               const gchar* const* invalidated) {
  using Kind = AdapterEvent::Kind;
  std::vector<AdapterEvent> events;
  // The returned reference points into the vector and lasts only until the next add, so the
  // payload is filled in within the same statement.
  auto add = [&](Kind kind) -> AdapterEvent& {
    events.push_back(AdapterEvent{kind, peripheral_id, {}, {}, {}});
    return events.back();
  };
  // Invalidated keys raise events too. After UUIDs is invalidated, for example, kServices goes out
  // with the list that apply_device_changes has just emptied.
  auto touched = [&](const char* key) { return has_key(changed, invalidated, key); };

  if (touched("Name") || touched("Alias")) add(Kind::kUpdated);
  if (touched("RSSI")) add(Kind::kRssiUpdate);
  if (touched("UUIDs")) add(Kind::kServices).services = fields.uuids;
  if (touched("ServiceData")) add(Kind::kServiceData).service_data = fields.service_data;
  if (touched("ManufacturerData")) {
    add(Kind::kManufacturerData).manufacturer_data = fields.manufacturer_data;
  }
  // The link events need an actual value, since an invalidated key would not say which of the two
  // to send.
  if (auto connected = lookup_bool(changed, "Connected")) {
    add(*connected ? Kind::kConnected : Kind::kDisconnected);
  }
  // Only a change to true is reported; false, or no value at all, gives no event.
  if (lookup_bool(changed, "ServicesResolved").value_or(false)) add(Kind::kServicesModified);
  return events;
}

std::optional<std::string> primary_name(const DeviceFields& fields) {
  if (fields.name) return fields.name;
  // The address must already be in the record, because a default alias is recognised by comparing
  // the two.
  if (fields.alias && !is_default_alias(*fields.alias, fields.address)) return fields.alias;
  return std::nullopt;
}

PeripheralProperties to_properties(const DeviceFields& fields) {
  PeripheralProperties properties;
  // name may fall back to the alias, while local_name holds BlueZ's Name or nothing.
  properties.name = primary_name(fields);
  properties.local_name = fields.name;
  properties.rssi = fields.rssi;
  properties.services = fields.uuids;
  properties.service_data = fields.service_data;
  properties.manufacturer_data = fields.manufacturer_data;
  // A linked sensor does not advertise, and is in range all the same.
  properties.in_range = fields.heard || fields.connected;
  return properties;
}

glib::VariantPtr discovery_filter(const ScanFilter& filter) {
  GVariantBuilder dict;
  g_variant_builder_init(&dict, G_VARIANT_TYPE_VARDICT);
  // Heart-rate sensors are LE peripherals; classic inquiry would only slow discovery down.
  g_variant_builder_add(&dict, "{sv}", "Transport", g_variant_new_string("le"));
  GVariantBuilder uuids;
  g_variant_builder_init(&uuids, G_VARIANT_TYPE_STRING_ARRAY);
  // The builder copies each string, so the filter need not outlive this call.
  for (const auto& uuid : filter.services) g_variant_builder_add(&uuids, "s", uuid.c_str());
  // An empty list clears an earlier filter.
  g_variant_builder_add(&dict, "{sv}", "UUIDs", g_variant_builder_end(&uuids));
  // Left out otherwise: BlueZ's default, which signals advertised data only when it changed.
  if (filter.every_advertisement) {
    g_variant_builder_add(&dict, "{sv}", "DuplicateData", g_variant_new_boolean(TRUE));
  }
  // g_variant_new ends the dictionary builder and takes over its contents, so dict needs no
  // clearing afterwards.
  return glib::hold(g_variant_new("(a{sv})", &dict));
}

}  // namespace quellmora::ble::bluez
