/*
 * Checks that the in-memory peripheral honours a scripted connect delay and the caller's time
 * limit, with real waiting.
 */
#include "ble_rig.hpp"
#include "platform/async/timing.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace quellmora::ble::testing;
using namespace std::chrono_literals;

TEST(MemoryBackend, ConnectTakesItsDelayAndFailsWhenTheLimitPassesFirst) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  sensor->script().delay(PeripheralOp::kConnect, 100ms);

  auto late = rig.run(sensor->connect(20ms));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().description, async::time_limit_text(20ms));
  EXPECT_EQ(late.error().kind, ConnectError::Kind::kTimedOut);
  // An attempt that timed out must not leave the link up.
  EXPECT_FALSE(rig.run(sensor->is_connected()).value());

  auto start = async::Clock::now();
  EXPECT_TRUE(rig.run(sensor->connect(1s)).has_value());
  // The bound sits below the scripted 100 ms to leave some timing tolerance.
  EXPECT_GE(async::Clock::now() - start, 90ms);
  EXPECT_TRUE(rig.run(sensor->is_connected()).value());
}
