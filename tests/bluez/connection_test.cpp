// Connecting, the GATT characteristics with their property bits, reads and disconnecting.
#include <algorithm>
#include <thread>

#include "bluez/bluez_fixture.hpp"

using namespace quellmora;
using namespace quellmora::testing;
using ble::sig_uuid;
using ble::property::kNotify;
using ble::property::kRead;

namespace {

using BluezConnection = BluezTest;

// Takes simulated sensors through connecting, service discovery, reads and disconnecting, and
// checks both the returned results and the adapter's events. A test that waits for an event opens
// the event stream before the call that causes it. Reads start from an entry looked up in the
// peripheral's characteristic list. The expected text values are built here as plain bytes,
// without a terminating zero.
ble::Bytes text(const std::string& value) {
  return ble::Bytes(value.begin(), value.end());
}

}  // namespace

TEST_F(BluezConnection, ConnectsAndListsCharacteristicsWithPropertyBits) {
  auto sensor = discover(kSensorA);
  // Opened before connect, because kConnected and kServicesModified are caused by that call and
  // could otherwise pass before anyone listens.
  auto events = value_or_throw(run(adapter()->events()), "events");
  EXPECT_EQ(run(sensor->is_connected()), false);
  ASSERT_TRUE(run(sensor->connect(10s)));
  EXPECT_EQ(run(sensor->is_connected()), true);
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kConnected, sensor->id()), 2s)));
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kServicesModified, sensor->id()), 2s)));
  ASSERT_TRUE(run(sensor->discover_services(10s)));

  struct Expected {
    std::uint16_t uuid;
    std::uint16_t service;
    std::uint8_t bits;
  };
  const Expected expected[] = {
      {0x2a37, 0x180d, kNotify}, {0x2a38, 0x180d, kRead}, {0x2a29, 0x180a, kRead},
      {0x2a24, 0x180a, kRead},   {0x2a26, 0x180a, kRead}, {0x2a19, 0x180f, kRead},
  };
  auto listed = sensor->characteristics();
  // The ASSERT on found comes first since the next checks dereference it.
  for (const auto& e : expected) {
    auto found = find(listed, e.uuid);
    ASSERT_TRUE(found) << std::hex << e.uuid;
    EXPECT_EQ(found->service_uuid, sig_uuid(e.service)) << std::hex << e.uuid;
    // The mask asks only that the expected bits are set and lets further ones pass: an entry with
    // kRead and kNotify satisfies a kRead row, one without kRead does not.
    EXPECT_EQ(found->properties & e.bits, e.bits) << std::hex << e.uuid;
  }
  // A lookup by UUID yields a single entry and would hide a second battery level, so the entries
  // are counted.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](auto& c) { return c.uuid == sig_uuid(0x2a19); }),
            1);
  EXPECT_TRUE(run(sensor->connect(10s))) << "connecting a connected sensor is no error";
}

TEST_F(BluezConnection, ServicesFoundOnConnectAreAdvertisedWithTheirList) {
  // Pulse Strap advertises 0x180D only in its service data; its UUIDs fill in on connecting.
  auto sensor = discover(kSensorB);
  auto events = value_or_throw(run(adapter()->events()), "events");
  ASSERT_TRUE(run(sensor->connect(10s)));
  // The event itself has to carry the list, so a listener learns of 0x180d without asking for the
  // properties again.
  auto services = run(next_event(events, event_is(Kind::kServices, sensor->id()), 2s));
  ASSERT_TRUE(services);
  EXPECT_NE(std::find(services->services.begin(), services->services.end(), sig_uuid(0x180d)),
            services->services.end());
}

TEST_F(BluezConnection, ReadsValuesWithBattery1StandingInForBatteryLevel) {
  struct Case {
    std::string address;
    std::uint16_t uuid;
    ble::Bytes value;
  };
  const Case cases[] = {
      {kSensorA, 0x2a38, {1}},          {kSensorA, 0x2a29, text("Quellmora")},
      {kSensorA, 0x2a24, text("QM-1")}, {kSensorA, 0x2a26, text("1.4.2")},
      {kSensorA, 0x2a19, {87}},         {kSensorB, 0x2a38, {2}},
      {kSensorB, 0x2a24, text("PS-2")}, {kSensorB, 0x2a19, {54}},
  };
  std::map<std::string, ble::PeripheralPtr> sensors;
  for (const auto& c : cases) {
    // The first row of an address creates an empty pointer in the map, which the next line fills
    // with a connected peripheral. Later rows reuse it, so the eight rows need two connections.
    auto& sensor = sensors[c.address];
    if (!sensor) sensor = connected(c.address);
    auto characteristic = find(sensor->characteristics(), c.uuid);
    ASSERT_TRUE(characteristic) << std::hex << c.uuid;
    EXPECT_EQ(run(sensor->read(*characteristic)), c.value)
        << c.address << " " << std::hex << c.uuid;
  }
  auto measurement = find(sensors[kSensorA]->characteristics(), 0x2a37);
  // 0x2a37 is expected with the notify bit in the listing test. Reading it has to give an error
  // naming NotPermitted, not an empty value.
  auto refused = run(sensors[kSensorA]->read(*measurement));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("NotPermitted"), std::string::npos) << refused.error();
}

TEST_F(BluezConnection, ABatteryServiceInGattIsReadThroughGatt) {
  auto address = sim.add_sensor(
      "{'Name': <'Gatt Battery'>, 'Address': <'C0:FF:EE:00:00:33'>, 'Battery': <byte 33>,"
      " 'BatteryAsGatt': <true>}");
  auto sensor = connected(address);
  auto listed = sensor->characteristics();
  // Even when the battery level comes from GATT, it must be listed once and not a second time from
  // another source.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](auto& c) { return c.uuid == sig_uuid(0x2a19); }),
            1);
  auto battery = find(listed, 0x2a19);
  ASSERT_TRUE(battery);
  // Here both bits are required, while the battery row of the listing test asks for kRead alone.
  EXPECT_EQ(battery->properties & (kRead | kNotify), kRead | kNotify);
  // One byte holding 33, the 'Battery' value given to add_sensor, not 33 bytes.
  EXPECT_EQ(run(sensor->read(*battery)), ble::Bytes{33});
}

TEST_F(BluezConnection, DisconnectEndsTheLinkWithAnEvent) {
  auto sensor = connected(kSensorA);
  auto events = value_or_throw(run(adapter()->events()), "events");
  // Looked up while the link is up, so the read after the disconnect uses a characteristic that
  // was valid when it was found.
  auto model = find(sensor->characteristics(), 0x2a24);
  ASSERT_TRUE(run(sensor->disconnect()));
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kDisconnected, sensor->id()), 2s)));
  EXPECT_EQ(run(sensor->is_connected()), false);

  // Discovered characteristics stay listed; reading one now fails and says why.
  ASSERT_TRUE(find(sensor->characteristics(), 0x2a24));
  auto read = run(sensor->read(*model));
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().empty());
  EXPECT_TRUE(run(sensor->disconnect())) << "disconnecting twice is no error";
}
