// BlueZ missing from the bus, leaving it mid-session and coming back. Runs on a private bus
// without the simulator (with-private-bus --no-sim); the tests start and stop their own.
#include <cstdlib>
#include <thread>

#include "bluez/bluez_fixture.hpp"
#include "platform/ble/bluez/dbus_error.hpp"

using namespace quellmora;
using namespace quellmora::testing;

namespace {

class BluezAbsent : public BluezTest {
 protected:
  void SetUp() override {}  // no simulator to reset yet
};

}  // namespace

TEST_F(BluezAbsent, AdaptersFailWithADescriptionWhenBluezIsNotOnTheBus) {
  auto start = async::Clock::now();
  auto adapters = run(central->adapters(), 5s);
  ASSERT_FALSE(adapters);
  EXPECT_EQ(adapters.error(), ble::bluez::kBluezAbsent);
  EXPECT_LT(async::Clock::now() - start, 2s);
}

TEST_F(BluezAbsent, NoSystemBusAtAllIsADescribedFailure) {
  const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::string saved = bus ? bus : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quellmora-test-bus", 1);
  auto adapters = run(ble::make_bluez_central(pool.executor())->adapters(), 5s);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  ASSERT_FALSE(adapters);
  EXPECT_NE(adapters.error().find("cannot connect to the system bus"), std::string::npos)
      << adapters.error();
}

TEST_F(BluezAbsent, SurvivesBluezLeavingMidSessionAndComingBack) {
  SimulatorProcess bluez;
  bluez.start();
  auto hci0 = adapter();
  auto events = value_or_throw(run(hci0->events()), "events");
  auto sensor = connected(kSensorA);
  auto stream = subscribed(sensor);

  bluez.stop();
  EXPECT_TRUE(run(drain(stream, 5s)).ended);
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kDisconnected, sensor->id()), 2s)));
  auto connected_now = run(sensor->is_connected(), 5s);
  ASSERT_FALSE(connected_now);
  EXPECT_NE(connected_now.error().find(ble::bluez::kBluezAbsent), std::string::npos);
  auto scan = run(hci0->start_scan({}), 5s);
  ASSERT_FALSE(scan);
  EXPECT_NE(scan.error().find(ble::bluez::kBluezAbsent), std::string::npos) << scan.error();
  EXPECT_FALSE(run(sensor->connect(2s), 5s));
  EXPECT_FALSE(run(central->adapters(), 5s));

  while (events->try_take().value) {
  }
  bluez.start();
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kStateUpdate), 5s)));
  // BlueZ counts as back once its name owner reaches the backend's thread, a moment after the
  // name is taken on the bus.
  bool back = false;
  for (int i = 0; i < 100 && !back; ++i) {
    back = run(central->adapters()).has_value();
    if (!back) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(back);
  // Old handles work again: the adapter scans, the sensor keeps its identifier and connects.
  auto again = discover(kSensorA);
  EXPECT_EQ(again->id(), sensor->id());
  EXPECT_TRUE(run(sensor->connect(10s)));
  EXPECT_TRUE(run(sensor->discover_services(10s)));
}
