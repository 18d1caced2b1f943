// Battery and device information: read for the sensor that went live, and landing only while
// that sensor still streams for the operation that asked.
#include "session_rig.hpp"

namespace quellmora::session::testing {
namespace {

// The scan comes first so that both sensors are listed, and connecting to B must mark B alone. No
// read call on A shows that being listed is not enough to be read.
TEST(SessionDetails, AConnectMarksTheSensorInTheListAndReadsItsDetails) {
  Live rig;
  rig.post(ScanIntent{});
  rig.time->advance(1s);
  rig.post(rig.connect_intent(rig.b));
  auto state = rig.state();
  ASSERT_EQ(state["devices"].size(), 2u);
  for (const auto& device : state["devices"])
    EXPECT_EQ(device["is_connected"], device["id"] == rig.b->id()) << device.dump();
  EXPECT_EQ(state["battery"], (Json{{"device_id", rig.b->id()}, {"level", 77}}));
  EXPECT_EQ(state["device_info"]["device_id"], rig.b->id());
  EXPECT_EQ(rig.a->script().calls(PeripheralOp::kRead), 0);
}

// Only the battery read fails, and the manufacturer still arrives: one failed read does not cost
// the other values.
TEST(SessionDetails, AFailedReadLeavesThatValueEmptyAndIsShown) {
  Live rig;
  rig.a->set_read_outcome(std::string(ble::gatt::kBatteryLevel), failure("gone"));
  rig.go_live(rig.a);
  auto state = rig.state();
  EXPECT_TRUE(state["battery"].is_null());
  EXPECT_EQ(state["device_info"]["manufacturer"], "HR A");
  EXPECT_EQ(state["last_error"], "读取电量失败: gone");
}

TEST(SessionDetails, ASlowReadForOneSensorNeverLandsAfterASwitch) {
  struct Case {
    const char* name;
    bool disconnect_first;
  };
  for (const auto& c : {Case{"a disconnect, then a connect", true}, Case{"a connect", false}}) {
    SCOPED_TRACE(c.name);
    Live rig;
    auto reading = rig.gate();
    // A's reads wait at the gate, yet go_live passes below: the session turns live without waiting
    // for the details.
    rig.a->script().hold(PeripheralOp::kRead, reading);
    rig.go_live(rig.a);
    if (c.disconnect_first) rig.post(DisconnectIntent{});
    rig.go_live(rig.b);
    reading->open();
    rig.time->settle();
    auto state = rig.state();
    EXPECT_EQ(state["battery"], (Json{{"device_id", rig.b->id()}, {"level", 77}}));
    EXPECT_EQ(state["device_info"]["manufacturer"], "HR B");
    // A's read is nobody's on screen, whatever came of it.
    EXPECT_EQ(state["last_error"], kNoError);
  }
}

TEST(SessionDetails, DetailsOfAReconnectionLostAgainNeverLand) {
  Live rig;
  rig.go_live(rig.a);
  auto reading = rig.gate();
  // Held only after the first connect, so the read that waits is the reconnection's.
  rig.a->script().hold(PeripheralOp::kRead, reading);
  rig.drop_link(rig.a);
  ASSERT_TRUE(rig.live());
  // The first drop was repaired at once because A was in reach. Without this line the second would
  // be too, and the late read would belong to a live link.
  rig.away(rig.a);
  rig.drop_link(rig.a);
  reading->open();
  rig.time->settle();
  auto state = rig.state();
  EXPECT_FALSE(rig.live());
  EXPECT_TRUE(state["battery"].is_null()) << state.dump();
  EXPECT_TRUE(state["device_info"].is_null()) << state.dump();
}

}  // namespace
}  // namespace quellmora::session::testing
