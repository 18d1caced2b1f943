// Adapters, scanning and what a scan tells of each peripheral, against the simulated BlueZ.
#include <algorithm>
#include <thread>

#include "bluez/bluez_fixture.hpp"

using namespace quellmora;
using namespace quellmora::testing;
using ble::sig_uuid;

namespace {

using BluezDiscovery = BluezTest;

// Scans with the simulated BlueZ and checks what comes of it: discovery events, stored properties,
// stable identifiers, adapter state, refused scans and manufacturer data. Tests that wait for
// events open the stream before they start a scan or change the adapter, then pick events by kind
// and peripheral id. What remains after an event is read through known_peripheral. UUID lists are
// searched where other entries may be present and compared whole where they may not.
bool contains(const std::vector<ble::Uuid>& list, const ble::Uuid& uuid) {
  return std::find(list.begin(), list.end(), uuid) != list.end();
}

}  // namespace

TEST_F(BluezDiscovery, FindsSensorsWithTheirAdvertisedProperties) {
  auto scanner = adapter();
  auto events = value_or_throw(run(scanner->events()), "events");
  ASSERT_TRUE(run(scanner->start_scan({})));
  for (const auto& address : {kSensorA, kSensorB, kLamp}) {
    EXPECT_TRUE(run(next_event(events, event_is(Kind::kDiscovered, id_of(address)), 5s)))
        << address;
  }
  // The simulator refreshes RSSI once a second while discovering.
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kRssiUpdate, id_of(kSensorA)), 3s)));

  auto a = value_or_throw(run(known_peripheral(kSensorA)->properties()), "properties");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "Quellmora HR");
  EXPECT_EQ(a->local_name, "Quellmora HR");
  ASSERT_TRUE(a->rssi);
  // Accepts -52 to -44, since the simulator refreshes the reading while the scan runs.
  EXPECT_NEAR(*a->rssi, -48, 4);
  for (auto service : {0x180d, 0x180f, 0x180a})
    EXPECT_TRUE(contains(a->services, sig_uuid(service)));

  auto b = value_or_throw(run(known_peripheral(kSensorB)->properties()), "properties");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "Pulse Strap");
  EXPECT_FALSE(contains(b->services, sig_uuid(0x180d)));
  // 0x180d is a key of the service data here and must not be added to the service list on that
  // account.
  EXPECT_EQ(b->service_data.count(sig_uuid(0x180d)), 1u);

  auto lamp = value_or_throw(run(known_peripheral(kLamp)->properties()), "properties");
  ASSERT_TRUE(lamp);
  // The whole list is compared, so one service too many fails as well.
  EXPECT_EQ(lamp->services, std::vector<ble::Uuid>{sig_uuid(0xfe95)});
  EXPECT_EQ(value_or_throw(run(known_peripheral(kLamp)->is_connected()), "is_connected"), false);

  EXPECT_TRUE(run(scanner->stop_scan()));
  EXPECT_TRUE(run(scanner->stop_scan())) << "stopping a stopped scan is no error";
  // Devices stay known after the scan, without their signal strength.
  auto after = value_or_throw(run(known_peripheral(kSensorA)->properties()), "properties");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->name, "Quellmora HR");
}

TEST_F(BluezDiscovery, IdentifiersSurviveANewCentralAndFollowTheAddress) {
  auto first = discover(kSensorA);
  // The same text is expected from peripheral_id in properties_test.cpp, so the identifier must be
  // reproducible from the addresses and may not hold anything random or made at run time.
  EXPECT_EQ(first->id(), "332c0f0a-53c6-582b-bfce-bec0935e3080");

  // No scan follows before the lookup: the new central has to find the sensor among the devices
  // BlueZ already knows.
  central = ble::make_bluez_central(pool.executor());
  auto again = known_peripheral(kSensorA);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id(), first->id());

  const std::string moved = "C0:FF:EE:00:00:11";
  // The sensor comes back under another address and therefore counts as another peripheral with
  // its own identifier.
  sim.reappear(kSensorA, moved);
  auto reappeared = discover(moved);
  EXPECT_EQ(reappeared->id(), id_of(moved));
  EXPECT_NE(reappeared->id(), first->id());
}

TEST_F(BluezDiscovery, AdapterStateIsReportedAndAPoweredOffAdapterCannotScan) {
  // This one handle is kept through power-off, removal and return of the adapter, and is not
  // fetched again.
  auto scanner = adapter();
  auto events = value_or_throw(run(scanner->events()), "events");

  // The first flag is presence and the second is power, as the two refusals below show: (true,
  // false) gives "powered off", (false, false) gives "no longer present".
  sim.set_adapter(true, false);
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kStateUpdate), 2s)));
  auto refused = run(scanner->start_scan({}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("powered off"), std::string::npos) << refused.error();

  sim.set_adapter(false, false);
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kStateUpdate), 2s)));
  auto none = run(central->adapters());
  ASSERT_TRUE(none) << none.error();
  // Having no adapter is a successful answer with an empty list, not an error.
  EXPECT_TRUE(none->empty());
  auto gone = run(scanner->start_scan({}));
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("no longer present"), std::string::npos) << gone.error();

  sim.set_adapter(true, true);
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kStateUpdate), 2s)));
  EXPECT_TRUE(run(scanner->start_scan({}))) << "the old handle works again";
  EXPECT_TRUE(run(scanner->stop_scan()));
}

TEST_F(BluezDiscovery, AFailedStartIsReportedWithBluezWords) {
  sim.set_failure(kAdapterAddress, "StartDiscovery", "fail", 0);
  auto failed = run(adapter()->start_scan({}));
  ASSERT_FALSE(failed);
  // The text has to name the failed method first and then repeat the message that came from the
  // bus.
  EXPECT_NE(failed.error().find("StartDiscovery failed: Simulated StartDiscovery failure"),
            std::string::npos)
      << failed.error();
}

TEST_F(BluezDiscovery, ReportsTheManufacturerDataOfSensorsThatBroadcastTheirHeartRate) {
  const std::string optical = "C0:FF:EE:00:00:61";
  const std::string band = "C0:FF:EE:00:00:62";
  sim.add_sensor("{'Name': <'Optical'>, 'Address': <'" + optical + "'>, 'Broadcast': <'polar'>}");
  sim.add_sensor("{'Name': <'Band'>, 'Address': <'" + band +
                 "'>, 'Broadcast': <'huami'>, 'HeartRate': <false>}");
  auto scanner = adapter();
  auto events = value_or_throw(run(scanner->events()), "events");
  ASSERT_TRUE(run(scanner->start_scan({})));

  // A fresh value with each advertisement: the event carries it.
  auto polar = run(next_event(events, event_is(Kind::kManufacturerData, id_of(optical)), 4s));
  ASSERT_TRUE(polar);
  // The company identifier is the map key and not part of the bytes. If it is missing, at() throws
  // and the test fails there.
  const auto& polar_bytes = polar->manufacturer_data.at(0x006b);
  ASSERT_EQ(polar_bytes.size(), 11u);
  EXPECT_EQ(polar_bytes[0], 0x72);
  // The mask looks at bits 0, 1 and 6 and wants the first two set and the last clear: 0x03 and
  // 0x23 pass, 0x43 does not.
  EXPECT_EQ(polar_bytes[8] & 0x43, 0x03) << "a heart-rate block with contact and battery fine";

  auto huami = value_or_throw(run(known_peripheral(band)->properties()), "properties");
  ASSERT_TRUE(huami);
  // The band is checked through its stored properties, the optical sensor above through the event,
  // so both ways of getting the data are covered.
  const auto& huami_bytes = huami->manufacturer_data.at(0x0157);
  ASSERT_EQ(huami_bytes.size(), 24u);
  EXPECT_EQ(huami_bytes[0], 0x02);
  // The cast prints the byte as a number; streamed as it is, it would come out as a character.
  EXPECT_TRUE(huami_bytes[3] >= 40 && huami_bytes[3] <= 200) << int(huami_bytes[3]);
  EXPECT_TRUE(huami->services.empty());

  auto lamp = value_or_throw(run(known_peripheral(kLamp)->properties()), "properties");
  ASSERT_TRUE(lamp);
  EXPECT_EQ(lamp->manufacturer_data, (std::map<std::uint16_t, ble::Bytes>{{0xffff, {0x4c, 0x01}}}));
  EXPECT_TRUE(run(scanner->stop_scan()));
}

TEST_F(BluezDiscovery, RepeatsUnchangedAdvertisementsOnlyWhenAskedFor) {
  auto scanner = adapter();
  auto events = value_or_throw(run(scanner->events()), "events");
  auto lamp_data = event_is(Kind::kManufacturerData, id_of(kLamp));
  auto lamp_signal = event_is(Kind::kRssiUpdate, id_of(kLamp));

  // By default the lamp's data, which never changes, comes once, with its device.
  ASSERT_TRUE(run(scanner->start_scan({})));
  // Once a signal update has come, the lamp is known and its first data event belongs to the past,
  // so another one would be a repeat.
  ASSERT_TRUE(run(next_event(events, lamp_signal, 3s)));
  // 1500 ms is longer than the simulator's one-second refresh, so at least one further
  // advertisement falls into the wait.
  EXPECT_FALSE(run(next_event(events, lamp_data, 1500ms)));

  // The scan is still running: starting it again has to replace the filter without a stop in
  // between. The second member asks for repeats.
  ASSERT_TRUE(run(scanner->start_scan({{}, true})));
  // A single event might be a first report; two in a row show that unchanged data is repeated.
  for (int advertisement = 0; advertisement < 2; ++advertisement) {
    auto repeated = run(next_event(events, lamp_data, 3s));
    ASSERT_TRUE(repeated) << advertisement;
    EXPECT_EQ(repeated->manufacturer_data.at(0xffff), (ble::Bytes{0x4c, 0x01}));
  }

  // Asked again without: the advertisement under way may still repeat, the next one does not.
  ASSERT_TRUE(run(scanner->start_scan({})));
  ASSERT_TRUE(run(next_event(events, lamp_signal, 3s)));
  // The first update may belong to the advertisement under way, so a second one is awaited before
  // silence is expected.
  ASSERT_TRUE(run(next_event(events, lamp_signal, 3s)));
  EXPECT_FALSE(run(next_event(events, lamp_data, 1500ms)));
  EXPECT_TRUE(run(scanner->stop_scan()));
}
