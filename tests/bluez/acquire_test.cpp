// Heart Rate Measurement through BlueZ's AcquireNotify socket, and by StartNotify where BlueZ
// refuses the socket or has none: the same values, order and end either way.
#include <cstring>
#include <thread>

#include "bluez/bluez_fixture.hpp"

using namespace quellmora;
using namespace quellmora::testing;

namespace {

struct Path {
  const char* offer;  // the simulator's SetAcquireNotify mode
  bool acquired;      // whether the backend ends up holding the socket
};

class BluezNotifyPaths : public BluezTest, public ::testing::WithParamInterface<Path> {
 protected:
  void SetUp() override {
    BluezTest::SetUp();
    sim.set_acquire_notify(kSensorA, GetParam().offer);
  }
};

std::uint64_t stamp_of(const ble::Bytes& value) {
  std::uint64_t stamp = 0;
  if (value.size() >= 8) std::memcpy(&stamp, value.data() + value.size() - 8, 8);
  return stamp;
}

// Every value sent, in the order sent, then the end.
void expect_all_in_order_then_end(const Drained& drained, std::uint32_t sent) {
  EXPECT_TRUE(drained.ended);
  ASSERT_EQ(drained.notifications.size(), sent);
  std::uint64_t last = 0;
  for (const auto& n : drained.notifications) {
    ASSERT_GT(stamp_of(n.value), last);
    last = stamp_of(n.value);
  }
}

}  // namespace

TEST_P(BluezNotifyPaths, EveryValueUpToTheLinksEndArrivesInOrderThenTheStreamEnds) {
  auto sensor = connected(kSensorA);
  sim.set_notify_paused(kSensorA, true);
  auto before = sim.stats()[kSensorA];
  auto stream = subscribed(sensor);
  EXPECT_EQ(sim.notify_acquired(kSensorA), GetParam().acquired);

  sim.set_rate(kSensorA, 1000);
  sim.set_notify_paused(kSensorA, false);
  std::this_thread::sleep_for(1s);  // a stretch of values, then the link drops while they flow
  sim.drop_link(kSensorA);
  auto sent = sim.stats()[kSensorA] - before;
  ASSERT_GE(sent, 300u);
  expect_all_in_order_then_end(run(drain(stream, 10s)), sent);
}

TEST_P(BluezNotifyPaths, EachOpenStreamGetsEveryValue) {
  auto sensor = connected(kSensorA);
  sim.set_notify_paused(kSensorA, true);
  auto before = sim.stats()[kSensorA];
  auto first = subscribed(sensor);
  auto second = value_or_throw(run(sensor->notifications()), "notifications");

  sim.set_rate(kSensorA, 1000);
  sim.set_notify_paused(kSensorA, false);
  std::this_thread::sleep_for(300ms);
  sim.drop_link(kSensorA);
  auto sent = sim.stats()[kSensorA] - before;
  ASSERT_GE(sent, 100u);
  expect_all_in_order_then_end(run(drain(first, 10s)), sent);
  expect_all_in_order_then_end(run(drain(second, 10s)), sent);
}

TEST_P(BluezNotifyPaths, TheSameWayIsTakenAgainAfterAReconnect) {
  auto sensor = connected(kSensorA);
  auto second = relinked(sensor, kSensorA, subscribed(sensor));
  sim.set_rate(kSensorA, 20);
  EXPECT_EQ(run(drain(second, 3s, 3)).notifications.size(), 3u);
  EXPECT_EQ(sim.notify_acquired(kSensorA), GetParam().acquired);

  // Our own disconnect gives the socket back.
  ASSERT_TRUE(run(sensor->disconnect()));
  EXPECT_TRUE(run(drain(second, 5s)).ended);
  EXPECT_FALSE(sim.notify_acquired(kSensorA));
}

INSTANTIATE_TEST_SUITE_P(Ways, BluezNotifyPaths,
                         ::testing::Values(Path{"offer", true}, Path{"refuse", false},
                                           Path{"absent", false}),
                         [](const auto& info) { return std::string(info.param.offer); });
