// "持续重连" after the quick attempts: off, nothing more; on, ended by any user's operation at
// once, and never begun by a run that was replaced while it read the switch.
#include "session_rig.hpp"

namespace quellmora::session::testing {
namespace {

using ble::memory::AdapterOp;

// Connect calls on A and scan starts on the adapter since the rig was made, counted by the
// scripts, so a search shows here even if the snapshot stays the same.
struct Calls {
  int connects;
  int scans;
};

Calls calls(const Live& rig) {
  return {rig.connects(rig.a), rig.adapter->script().calls(AdapterOp::kStartScan)};
}

void expect_no_calls_since(const Live& rig, Calls before) {
  auto now = calls(rig);
  EXPECT_EQ(now.connects, before.connects);
  EXPECT_EQ(now.scans, before.scans);
}

// keep_trying_on stays false, so giving up is the end. switch_reads is still 1 after ten more
// intervals: the switch is read once for the run and not asked again.
TEST(SessionKeepTrying, OffTheRunSearchesNoMoreAfterGivingUp) {
  Live rig;
  rig.lose_a();
  rig.time->advance(kAllQuickAttempts);
  ASSERT_EQ(rig.connection(), SessionRig::record("Disconnected", rig.a->id(), kReconnectGaveUp));
  auto before = calls(rig);
  rig.time->advance(10 * kKeepTryingInterval);
  expect_no_calls_since(rig, before);
  EXPECT_FALSE(rig.state()["keep_trying"].get<bool>());
  EXPECT_TRUE(rig.state()["start_search"].is_null());
  EXPECT_EQ(rig.start->switch_reads, 1);
}

// Four operations, each tried at two moments: between two searches and while a search waits for
// its scan to start.
TEST(SessionKeepTrying, AnyUserOperationEndsItAtOnceInAPauseOrDuringASearch) {
  struct Case {
    const char* name;
    std::function<void(Live&)> act;
    std::function<void(Live&)> check;
  };
  const Case cases[] = {
      {"a scan", [](Live& rig) { rig.post(ScanIntent{}); },
       [](Live& rig) {
         EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanFinished));
       }},
      {"a stop", [](Live& rig) { rig.post(StopScanIntent{}); },
       [](Live& rig) {
         EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanStopped));
       }},
      {"a connect", [](Live& rig) { rig.post(rig.connect_intent(rig.b)); },
       [](Live& rig) {
         EXPECT_TRUE(rig.live());
         EXPECT_EQ(rig.connection()["device_id"], rig.b->id());
       }},
      {"a disconnect", [](Live& rig) { rig.post(DisconnectIntent{}); },
       [](Live& rig) {
         EXPECT_EQ(rig.connection(), SessionRig::record("Disconnected", {}, kManualDisconnect));
       }},
  };
  for (const auto& c : cases) {
    for (bool in_search : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_search ? " during a search" : " in a pause"));
      Live rig;
      rig.start->keep_trying_on = true;
      rig.lose_a();
      rig.time->advance(kQuickAttemptsAway);
      ASSERT_TRUE(rig.state()["keep_trying"].get<bool>());
      auto searching = rig.gate();
      if (in_search) {
        // The search on the 30 s mark waits for the system to start scanning.
        rig.adapter->script().hold(AdapterOp::kStartScan, searching);
        int scans = calls(rig).scans;
        // The extra 100 ms puts the clock past the start of the search, which then hangs at the
        // gate; the one new scan start proves it got there.
        rig.time->advance(kKeepTryingInterval + 100ms);
        ASSERT_EQ(calls(rig).scans, scans + 1);
      } else {
        rig.time->advance(kKeepTryingInterval / 2);
      }
      c.act(rig);
      // Checked before the gate opens, so the run has ended without waiting for the held scan.
      EXPECT_FALSE(rig.state()["keep_trying"].get<bool>());
      EXPECT_TRUE(rig.state()["start_search"].is_null());
      // The sensor is back, and the search under way would find it: nothing of it lands.
      rig.back(rig.a);
      searching->open();
      rig.time->settle();
      // Taken after the settle, so that calls made by the user's own scan or connect are not
      // counted against the run.
      auto before = calls(rig);
      rig.time->advance(kKeepTryingFor);
      expect_no_calls_since(rig, before);
      c.check(rig);
      EXPECT_FALSE(rig.state()["keep_trying"].get<bool>());
    }
  }
}

TEST(SessionKeepTrying, ARunReplacedWhileItReadsTheSwitchAppliesNothing) {
  Live rig;
  rig.start->keep_trying_on = true;
  // The gate must be in place before the loss, as the run reads the switch when its quick attempts
  // are spent.
  rig.start->switch_gate = rig.gate();
  rig.lose_a();
  rig.time->advance(kQuickAttemptsAway);
  ASSERT_EQ(rig.start->switch_reads, 1);
  rig.post(StopScanIntent{});
  rig.back(rig.a);
  // The late answer is true and A is in reach, so a run that still acted on it would make calls
  // that the counts below show.
  rig.start->switch_gate->open();
  rig.time->settle();
  auto before = calls(rig);
  rig.time->advance(kKeepTryingFor);
  expect_no_calls_since(rig, before);
  auto state = rig.state();
  EXPECT_EQ(state["connection"], SessionRig::record("Idle", {}, kScanStopped));
  EXPECT_FALSE(state["keep_trying"].get<bool>());
  EXPECT_TRUE(state["start_search"].is_null());
}

}  // namespace
}  // namespace quellmora::session::testing
