// Heart Rate Measurement notifications: content, order, loss, and the end of the stream.
#include <cstring>
#include <thread>

#include "bluez/bluez_fixture.hpp"

using namespace quellmora;
using namespace quellmora::testing;

namespace {

using BluezNotifications = BluezTest;

// The simulator (--stamp) puts its CLOCK_MONOTONIC send time in the last 8 bytes.
std::uint64_t stamp_of(const ble::Bytes& value) {
  std::uint64_t stamp = 0;
  if (value.size() >= 8) std::memcpy(&stamp, value.data() + value.size() - 8, 8);
  return stamp;
}

}  // namespace

TEST_F(BluezNotifications, DeliversTheSensorsValuesAsTheyWereSent) {
  auto sensor = connected(kSensorA);
  sim.set_notify_paused(kSensorA, true);
  auto stream = subscribed(sensor);
  const std::vector<ble::Bytes> sent = {{0x00, 0x48}, {0x01, 0x2c, 0x01}, {0x10, 0x40, 0x00, 0x04}};
  for (const auto& value : sent) sim.send_measurement(kSensorA, value);

  auto drained = run(drain(stream, 3s, sent.size()));
  ASSERT_EQ(drained.notifications.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(drained.notifications[i].characteristic, ble::sig_uuid(0x2a37));
    EXPECT_EQ(drained.notifications[i].value, sent[i]);
  }
  // Periodic measurements: flags 0x06 (contact), a plausible 8-bit rate, the stamp behind.
  sim.set_notify_paused(kSensorA, false);
  sim.set_rate(kSensorA, 50);
  auto periodic = run(drain(stream, 3s, 5));
  ASSERT_EQ(periodic.notifications.size(), 5u);
  for (const auto& n : periodic.notifications) {
    ASSERT_EQ(n.value.size(), 10u);
    EXPECT_EQ(n.value[0], 0x06);
    EXPECT_GE(n.value[1], 40);
    EXPECT_LE(n.value[1], 200);
  }
}

TEST_F(BluezNotifications, ValuesBeforeTheStreamIsOpenedAreKeptForIt) {
  auto sensor = connected(kSensorA);
  sim.set_notify_paused(kSensorA, true);
  auto measurement = find(sensor->characteristics(), 0x2a37);
  ASSERT_TRUE(run(sensor->subscribe(*measurement)));
  sim.send_measurement(kSensorA, {0x00, 0x41});
  sim.send_measurement(kSensorA, {0x00, 0x42});
  std::this_thread::sleep_for(300ms);

  auto stream = value_or_throw(run(sensor->notifications()), "notifications");
  auto drained = run(drain(stream, 2s, 2));
  ASSERT_EQ(drained.notifications.size(), 2u);
  EXPECT_EQ(drained.notifications[0].value, (ble::Bytes{0x00, 0x41}));
  EXPECT_EQ(drained.notifications[1].value, (ble::Bytes{0x00, 0x42}));
}

TEST_F(BluezNotifications, AStreamGetsNoValuesFromBeforeItUnlessItIsTheSubscriptionsFirst) {
  // A read's reply orders only the values that travel over D-Bus too, so this test takes
  // StartNotify's way; the socket's way is in acquire_test.cpp.
  sim.set_acquire_notify(kSensorA, "refuse");
  auto sensor = connected(kSensorA);
  sim.set_notify_paused(kSensorA, true);
  auto measurement = find(sensor->characteristics(), 0x2a37);
  auto first = subscribed(sensor);
  sim.send_measurement(kSensorA, {0x00, 0x41});
  ASSERT_EQ(run(drain(first, 2s, 1)).notifications.size(), 1u);
  first.reset();

  // Linked and subscribed, with no stream open.
  sim.send_measurement(kSensorA, {0x00, 0x42});
  sim.send_measurement(kSensorA, {0x00, 0x43});
  // A reply leaves the simulator after the values sent before it, so they have arrived.
  ASSERT_TRUE(run(sensor->read(*find(sensor->characteristics(), 0x2a38))));
  auto second = value_or_throw(run(sensor->notifications()), "notifications");
  sim.send_measurement(kSensorA, {0x00, 0x44});
  auto drained = run(drain(second, 2s, 1));
  ASSERT_EQ(drained.notifications.size(), 1u);
  EXPECT_EQ(drained.notifications[0].value, (ble::Bytes{0x00, 0x44}));
  second.reset();

  // Subscribing again starts a new backlog for the next stream, without the older values.
  sim.send_measurement(kSensorA, {0x00, 0x45});
  ASSERT_TRUE(run(sensor->read(*find(sensor->characteristics(), 0x2a38))));
  ASSERT_TRUE(run(sensor->subscribe(*measurement)));
  sim.send_measurement(kSensorA, {0x00, 0x46});
  ASSERT_TRUE(run(sensor->read(*find(sensor->characteristics(), 0x2a38))));
  auto third = value_or_throw(run(sensor->notifications()), "notifications");
  drained = run(drain(third, 2s, 1));
  ASSERT_EQ(drained.notifications.size(), 1u);
  EXPECT_EQ(drained.notifications[0].value, (ble::Bytes{0x00, 0x46}));
}

TEST_F(BluezNotifications, NoneLostAndAllInOrderAtOneKilohertzForTenSeconds) {
  auto sensor = connected(kSensorA);
  sim.set_notify_paused(kSensorA, true);
  auto before = sim.stats()[kSensorA];
  auto stream = subscribed(sensor);
  sim.set_rate(kSensorA, 1000);
  sim.set_notify_paused(kSensorA, false);
  // The stream holds what arrives until it is taken.
  std::this_thread::sleep_for(10s);
  sim.set_notify_paused(kSensorA, true);
  auto sent = sim.stats()[kSensorA] - before;
  ASSERT_GE(sent, 9000u);

  auto drained = run(drain(stream, 5s, sent));
  ASSERT_EQ(drained.notifications.size(), sent);
  std::uint64_t last = 0;
  std::size_t out_of_order = 0;
  for (const auto& n : drained.notifications) {
    auto stamp = stamp_of(n.value);
    if (stamp <= last) ++out_of_order;
    last = stamp;
  }
  EXPECT_EQ(out_of_order, 0u);
}

TEST_F(BluezNotifications, ALinkDropEndsTheStreamAndIsReportedAsDisconnected) {
  auto sensor = connected(kSensorA);
  auto events = value_or_throw(run(adapter()->events()), "events");
  auto stream = subscribed(sensor);
  sim.drop_link(kSensorA);

  EXPECT_TRUE(run(drain(stream, 5s)).ended);
  EXPECT_TRUE(run(next_event(events, event_is(Kind::kDisconnected, sensor->id()), 2s)));
  EXPECT_EQ(run(sensor->is_connected()), false);
  auto refused = run(sensor->notifications());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not connected"), std::string::npos) << refused.error();
}

TEST_F(BluezNotifications, TheSubscriptionIsRenewedAfterAReconnect) {
  auto sensor = connected(kSensorA);
  auto second = relinked(sensor, kSensorA, subscribed(sensor));
  sim.set_rate(kSensorA, 20);
  auto drained = run(drain(second, 3s, 3));
  EXPECT_EQ(drained.notifications.size(), 3u);

  // Subscribing again, as a caller that does not know about the renewal does, is harmless.
  auto measurement = find(sensor->characteristics(), 0x2a37);
  EXPECT_TRUE(run(sensor->subscribe(*measurement)));
}
