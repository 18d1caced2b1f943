// Adapters, scanning and what a scan tells of each peripheral, against the simulated BlueZ.
#include <algorithm>
#include <thread>

#include "bluez/bluez_fixture.hpp"

using namespace quellmora;
using namespace quellmora::testing;
using ble::sig_uuid;

namespace {

using BluezDiscovery = BluezTest;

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
  EXPECT_NEAR(*a->rssi, -48, 4);
  for (auto service : {0x180d, 0x180f, 0x180a})
    EXPECT_TRUE(contains(a->services, sig_uuid(service)));

  auto b = value_or_throw(run(known_peripheral(kSensorB)->properties()), "properties");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "Pulse Strap");
  EXPECT_FALSE(contains(b->services, sig_uuid(0x180d)));
  EXPECT_EQ(b->service_data.count(sig_uuid(0x180d)), 1u);

  auto lamp = value_or_throw(run(known_peripheral(kLamp)->properties()), "properties");
  ASSERT_TRUE(lamp);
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
  EXPECT_EQ(first->id(), "332c0f0a-53c6-582b-bfce-bec0935e3080");

  central = ble::make_bluez_central(pool.executor());
  auto again = known_peripheral(kSensorA);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id(), first->id());

  const std::string moved = "C0:FF:EE:00:00:11";
  sim.reappear(kSensorA, moved);
  auto reappeared = discover(moved);
  EXPECT_EQ(reappeared->id(), id_of(moved));
  EXPECT_NE(reappeared->id(), first->id());
}

TEST_F(BluezDiscovery, AdapterStateIsReportedAndAPoweredOffAdapterCannotScan) {
  auto scanner = adapter();
  auto events = value_or_throw(run(scanner->events()), "events");

  sim.set_adapter(true, false);
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kStateUpdate), 2s)));
  auto refused = run(scanner->start_scan({}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("powered off"), std::string::npos) << refused.error();

  sim.set_adapter(false, false);
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kStateUpdate), 2s)));
  auto none = run(central->adapters());
  ASSERT_TRUE(none) << none.error();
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
  EXPECT_NE(failed.error().find("StartDiscovery failed: Simulated StartDiscovery failure"),
            std::string::npos)
      << failed.error();
}
