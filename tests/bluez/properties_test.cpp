// BlueZ's properties into the interface's records, without a bus.
#include <gtest/gtest.h>

#include "platform/ble/bluez/bluez_properties.hpp"
#include "platform/ble/bluez/peripheral_id.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace quellmora::ble::bluez;
using Kind = AdapterEvent::Kind;

namespace {

// Turns property dictionaries written as GVariant text into DeviceFields and checks what is
// derived from them; identifiers, characteristic flags and the scan filter are tested on their
// own. A change takes two steps: apply_device_changes merges it into the fields, then
// to_properties or device_change_events reads them. The events are built from the updated fields
// and the change together, so the change is applied first. The text has to be valid GVariant
// syntax without percent signs, because g_variant_new_parsed treats it as a format and ends the
// process on a mistake.
glib::VariantPtr parsed(const char* text) {
  return glib::hold(g_variant_new_parsed(text));
}

// The parsed dictionary is released as soon as it has been applied, so the returned fields must
// own whatever they took from it.
DeviceFields device_from(const char* properties) {
  DeviceFields fields;
  apply_device_changes(fields, parsed(properties).get());
  return fields;
}

}  // namespace

TEST(PeripheralId, IsTheNameBasedUuidOfAdapterAndDeviceAddress) {
  // Expected values from an independent UUID v5 implementation with our namespace.
  EXPECT_EQ(peripheral_id("00:1A:7D:DA:71:13", "C0:FF:EE:00:00:01"),
            "332c0f0a-53c6-582b-bfce-bec0935e3080");
  EXPECT_EQ(peripheral_id("00:1a:7d:da:71:13", "c0:ff:ee:00:00:02"),
            "83f391f3-c2aa-59a1-98aa-c4a862aec1b4");
  // The adapters differ in the last digit only and the device is the same: the adapter's address
  // has to count too.
  EXPECT_NE(peripheral_id("00:1A:7D:DA:71:14", "C0:FF:EE:00:00:01"),
            peripheral_id("00:1A:7D:DA:71:13", "C0:FF:EE:00:00:01"));
}

TEST(PropertyBits, FollowBluezFlags) {
  struct Case {
    std::vector<std::string> flags;
    std::uint8_t bits;
  };
  // The bits of all flags are combined with OR. The pair "encrypt-read" and "reliable-write" ends
  // up as kRead and kExtendedProperties, while an unknown flag and an empty list both give 0.
  const Case cases[] = {
      {{"notify"}, property::kNotify},
      {{"read"}, property::kRead},
      {{"read", "notify"}, property::kRead | property::kNotify},
      {{"write-without-response", "write", "indicate"},
       property::kWriteWithoutResponse | property::kWrite | property::kIndicate},
      {{"broadcast", "authenticated-signed-writes", "extended-properties"},
       property::kBroadcast | property::kAuthenticatedSignedWrites | property::kExtendedProperties},
      {{"encrypt-read", "reliable-write"}, property::kRead | property::kExtendedProperties},
      {{"unknown-flag"}, 0},
      {{}, 0},
  };
  // The number of flags serves as the failure message, since a vector of strings cannot be
  // streamed.
  for (const auto& c : cases) EXPECT_EQ(property_bits(c.flags), c.bits) << c.flags.size();
}

TEST(DeviceProperties, NameFallsBackToAliasOnlyWhenSomebodySetIt) {
  struct Case {
    const char* properties;
    std::optional<std::string> name;
  };
  // Without a name of its own or one set by a user, BlueZ reports the address with dashes as the
  // alias, and that must not pass for a name. The comparison ignores case, as the row with the
  // lower-case address shows. A real Name wins over a differing Alias: 'Strap' stays although the
  // alias is 'Mine'.
  const Case cases[] = {
      {"{'Address': <'C0:FF:EE:00:00:01'>, 'Name': <'Strap'>, 'Alias': <'Strap'>}", "Strap"},
      {"{'Address': <'C0:FF:EE:00:00:01'>, 'Name': <'Strap'>, 'Alias': <'Mine'>}", "Strap"},
      {"{'Address': <'C0:FF:EE:00:00:01'>, 'Alias': <'C0-FF-EE-00-00-01'>}", std::nullopt},
      {"{'Address': <'c0:ff:ee:00:00:01'>, 'Alias': <'C0-FF-EE-00-00-01'>}", std::nullopt},
      {"{'Address': <'C0:FF:EE:00:00:01'>, 'Alias': <'Bedroom strap'>}", "Bedroom strap"},
      {"{'Address': <'C0:FF:EE:00:00:01'>}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto properties = to_properties(device_from(c.properties));
    EXPECT_EQ(properties.name, c.name) << c.properties;
  }
}

TEST(DeviceProperties, AdvertisementFieldsAreRead) {
  // The same UUID is written in upper case under UUIDs and in lower case under ServiceData; both
  // have to equal sig_uuid(0x180d).
  auto fields = device_from(
      "{'Address': <'C0:FF:EE:00:00:02'>, 'Name': <'Pulse Strap'>, 'RSSI': <int16 -67>,"
      " 'UUIDs': <['0000180D-0000-1000-8000-00805F9B34FB']>,"
      " 'ServiceData': <{'0000180d-0000-1000-8000-00805f9b34fb': <[byte 0x00, 0x2a]>}>,"
      " 'Connected': <true>, 'ServicesResolved': <false>,"
      " 'Adapter': <objectpath '/org/bluez/hci0'>}");
  auto properties = to_properties(fields);
  EXPECT_EQ(properties.local_name, "Pulse Strap");
  EXPECT_EQ(properties.rssi, -67);
  EXPECT_EQ(properties.services, std::vector<Uuid>{sig_uuid(0x180d)});
  EXPECT_EQ(properties.service_data.at(sig_uuid(0x180d)), (Bytes{0x00, 0x2a}));
  // The link state and the adapter path are read from the fields themselves, not from the
  // converted properties.
  EXPECT_TRUE(fields.connected);
  EXPECT_EQ(fields.adapter_path, "/org/bluez/hci0");
}

TEST(DeviceProperties, ASignalHeardInTheLatestDiscoveryStaysAndMarksTheDeviceInRange) {
  // Names of invalidated properties, ended by a null pointer, in the form GIO uses for them.
  const gchar* rssi_gone[] = {"RSSI", nullptr};
  // An empty dictionary needs its type spelled out, because there is no entry to infer it from.
  auto no_change = parsed("@a{sv} {}");
  // Known from before: no signal, not in range.
  auto known = device_from("{'Address': <'C0:FF:EE:00:00:03'>, 'Paired': <true>}");
  EXPECT_FALSE(to_properties(known).in_range);
  // Heard: BlueZ invalidating the signal when discovery stops leaves the last reading.
  auto heard = device_from("{'Address': <'C0:FF:EE:00:00:01'>, 'RSSI': <int16 -60>}");
  apply_device_changes(heard, parsed("{'RSSI': <int16 -58>}").get());
  apply_device_changes(heard, no_change.get(), rssi_gone);
  // The readings were -60, then -58, and the invalidation after them must not clear the last one.
  EXPECT_EQ(to_properties(heard).rssi, -58);
  EXPECT_TRUE(to_properties(heard).in_range);
  // The next discovery starts from nothing heard.
  begin_discovery(heard);
  EXPECT_FALSE(to_properties(heard).rssi);
  EXPECT_FALSE(to_properties(heard).in_range);
  // An invalidation arriving after the new start must not bring the old -58 back.
  apply_device_changes(heard, no_change.get(), rssi_gone);
  EXPECT_FALSE(heard.rssi);
  // A linked device does not advertise and is in range all the same.
  apply_device_changes(heard, parsed("{'Connected': <true>}").get());
  // No signal is held at this point, so being in range follows from the link alone.
  EXPECT_TRUE(to_properties(heard).in_range);
}

TEST(DeviceProperties, ChangesBecomeAdapterEventsOfTheirKind) {
  struct Case {
    const char* changed;
    std::vector<Kind> kinds;
  };
  // Events do not match properties one to one. Name and Alias together give a single kUpdated, a
  // lost link gives kDisconnected without a kServicesModified for the services that went with it,
  // and Paired gives no event.
  const Case cases[] = {
      {"{'RSSI': <int16 -50>}", {Kind::kRssiUpdate}},
      {"{'Name': <'A'>, 'Alias': <'A'>}", {Kind::kUpdated}},
      {"{'UUIDs': <['0000180d-0000-1000-8000-00805f9b34fb']>}", {Kind::kServices}},
      {"{'ServiceData': <@a{sv} {}>}", {Kind::kServiceData}},
      {"{'ManufacturerData': <{uint16 65535: <[byte 1]>}>}", {Kind::kManufacturerData}},
      {"{'Connected': <true>}", {Kind::kConnected}},
      {"{'Connected': <false>, 'ServicesResolved': <false>}", {Kind::kDisconnected}},
      {"{'ServicesResolved': <true>}", {Kind::kServicesModified}},
      {"{'Paired': <true>}", {}},
  };
  for (const auto& c : cases) {
    // Fresh fields for each case, so no event can stem from an earlier row.
    DeviceFields fields;
    auto changed = parsed(c.changed);
    apply_device_changes(fields, changed.get());
    std::vector<Kind> kinds;
    for (auto& event : device_change_events("id-1", fields, changed.get(), nullptr)) {
      EXPECT_EQ(event.peripheral_id, "id-1");
      kinds.push_back(event.kind);
    }
    EXPECT_EQ(kinds, c.kinds) << c.changed;
  }
}

TEST(DeviceProperties, AdvertisementEventsCarryTheirData) {
  DeviceFields fields;
  auto changed = parsed(
      "{'UUIDs': <['0000180d-0000-1000-8000-00805f9b34fb']>,"
      " 'ServiceData': <{'0000180d-0000-1000-8000-00805f9b34fb': <[byte 0x00]>}>}");
  apply_device_changes(fields, changed.get());
  auto events = device_change_events("id", fields, changed.get(), nullptr);
  // The order matters to the checks below: the service list comes first, the service data second.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].services, std::vector<Uuid>{sig_uuid(0x180d)});
  EXPECT_EQ(events[1].service_data.at(sig_uuid(0x180d)), Bytes{0x00});
}

TEST(DeviceProperties, ManufacturerDataIsKeptByCompanyAndCarriedByItsEvent) {
  struct Case {
    const char* what;
    const char* changed;
    std::map<std::uint16_t, Bytes> data;
  };
  // Bad input is dropped at the smallest level that makes sense of it: in {1: 'text', 2: [7]} only
  // entry 1 goes, while a dictionary with string keys is dropped whole. An empty byte array is a
  // valid value and keeps its entry.
  const Case cases[] = {
      {"two makers",
       "{'ManufacturerData': <{uint16 0x006b: <[byte 0x33, 0x00, 0x3c]>,"
       " uint16 0x0157: <[byte 0x02, 0xff, 0xff, 0x48]>}>}",
       {{0x006b, {0x33, 0x00, 0x3c}}, {0x0157, {0x02, 0xff, 0xff, 0x48}}}},
      {"empty bytes", "{'ManufacturerData': <{uint16 0xffff: <@ay []>}>}", {{0xffff, {}}}},
      {"a value that is not bytes is left out",
       "{'ManufacturerData': <{uint16 1: <'text'>, uint16 2: <[byte 7]>}>}",
       {{2, {7}}}},
      {"a dictionary of the wrong type is no data",
       "{'ManufacturerData': <{'x': <[byte 1]>}>}",
       {}},
  };
  for (const auto& c : cases) {
    DeviceFields fields;
    auto changed = parsed(c.changed);
    apply_device_changes(fields, changed.get());
    EXPECT_EQ(to_properties(fields).manufacturer_data, c.data) << c.what;
    auto events = device_change_events("id", fields, changed.get(), nullptr);
    // One event is expected in each row, even in the last, where no data is left to carry.
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].kind, Kind::kManufacturerData) << c.what;
    EXPECT_EQ(events[0].manufacturer_data, c.data) << c.what;
  }

  auto fields = device_from("{'ManufacturerData': <{uint16 0x006b: <[byte 1, 2, 3]>}>}");
  const gchar* gone[] = {"ManufacturerData", nullptr};
  // Invalidated manufacturer data is cleared, unlike the signal strength, which outlives its
  // invalidation.
  apply_device_changes(fields, parsed("@a{sv} {}").get(), gone);
  EXPECT_TRUE(to_properties(fields).manufacturer_data.empty());
}

TEST(DiscoveryFilter, AsksForRepeatedAdvertisementsOnlyWhenTold) {
  struct Case {
    ScanFilter filter;
    const char* expected;
  };
  // DuplicateData is left out when repeats are not wanted and is not sent as false. UUIDs is
  // present even when empty, as a typed empty list. The trailing comma marks a tuple of one, the
  // shape in which a D-Bus call takes its arguments.
  const Case cases[] = {
      {{}, "({'Transport': <'le'>, 'UUIDs': <@as []>},)"},
      {{{sig_uuid(0x180d)}, false},
       "({'Transport': <'le'>, 'UUIDs': <['0000180d-0000-1000-8000-00805f9b34fb']>},)"},
      {{{}, true}, "({'Transport': <'le'>, 'UUIDs': <@as []>, 'DuplicateData': <true>},)"},
  };
  for (const auto& c : cases) {
    auto filter = discovery_filter(c.filter);
    // TRUE asks for type annotations, without which the empty list would not print as "@as []".
    // The printed string is allocated by GLib and is freed by the pointer that holds it.
    glib::CharsPtr text(g_variant_print(filter.get(), TRUE));
    EXPECT_STREQ(text.get(), c.expected);
  }
}
