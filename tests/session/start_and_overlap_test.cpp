// The start search and intents that overlap, in virtual time.
#include "session_rig.hpp"

namespace quellmora::session::testing {
namespace {

// Longer than the quick attempts and the hour of keep trying together, so a timer left over from
// either would have fired by then.
constexpr auto kLongAfter = 2h;

// The rig's base class is built before these members, so they can call add_sensor. The ids tell
// the sensors apart in connection records, and the levels 41 and 77 in battery checks.
struct Sensors : SessionRig {
  MemoryPeripheralPtr a = add_sensor(sensor_id(0xa), "HR A", 41);
  MemoryPeripheralPtr b = add_sensor(sensor_id(0xb), "HR B", 77);
};

TEST(SessionStart, FindsTheStartSensor) {
  struct Case {
    const char* name;
    StartTarget target;  // "a"/"b" ids are filled in below
    int live_on;         // 0xa or 0xb
  };
  const std::string a = sensor_id(0xa), b = sensor_id(0xb);
  // In the last case the id 0xc belongs to no sensor, so only the name can lead to b. The id that
  // answers is then remembered in place of the one searched for.
  const Case cases[] = {
      {"the remembered sensor", {a, "HR A", false}, 0xa},
      // Named on the command line: searched for first, by the name or the address.
      {"a name from the command line", {"HR B", "HR B", true}, 0xb},
      {"an address from the command line", {b, b, true}, 0xb},
      // Some sensors come back under a new identifier: the remembered name finds them.
      {"the remembered name under a new identifier", {sensor_id(0xc), "HR B", false}, 0xb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sensors rig;
    rig.start->target = c.target;
    rig.post(StartIntent{});
    // The first list of a search comes at 600 ms, so 2 s are enough for one attempt with a connect
    // by id or a search by name.
    rig.time->advance(2s);
    auto state = rig.state();
    EXPECT_TRUE(rig.live()) << state.dump();
    EXPECT_EQ(state["connection"]["device_id"], sensor_id(c.live_on));
    EXPECT_EQ(rig.start->remembered->first, sensor_id(c.live_on));
    EXPECT_TRUE(state["start_search"].is_null());
    EXPECT_EQ(state["device"]["id"], sensor_id(c.live_on));
  }
}

TEST(SessionStart, ShowsTheSearchInTheCardAndGoesLiveWithoutAClick) {
  Sensors rig;
  rig.start->target = StartTarget{rig.a->id(), "HR A", false};
  // The delay keeps the connect pending long enough to read the search text before it is cleared
  // by going live.
  rig.a->script().delay(PeripheralOp::kConnect, 50ms);
  rig.post(StartIntent{});
  EXPECT_EQ(rig.state()["start_search"], "正在连接上次的设备「HR A」… (1/12)");
  ASSERT_TRUE(rig.run_until([&] { return rig.live(); }));
  auto state = rig.state();
  EXPECT_TRUE(state["start_search"].is_null());
  EXPECT_EQ(state["battery"]["level"], 41);
  EXPECT_EQ(rig.start->remembered, std::pair(rig.a->id(), std::string("HR A")));
  // Handed out once per run: a second start asks for nothing.
  rig.post(StartIntent{});
  EXPECT_EQ(rig.start->targets_taken, 1);
}

TEST(SessionStart, AnAbsentSensorEndsAfterEveryAttemptInAMessage) {
  // The setting must not change the end: a start sensor that was not found ends in Failed with the
  // same text either way.
  for (bool keep_trying : {false, true}) {
    SCOPED_TRACE(keep_trying ? "持续重连 on" : "持续重连 off");
    Sensors rig;
    StartTarget gone{sensor_id(0xe), "Gone Strap", false};
    rig.start->target = gone;
    rig.start->keep_trying_on = keep_trying;
    rig.post(StartIntent{});
    // Each attempt: a connect, a search of four looks a second apart, the pause.
    rig.time->advance((kReconnectAttempts - 1) * (600ms + 4 * kScanPollInterval + kReconnectPause));
    // Eleven rounds of 600 ms, four looks and the pause, 7.1 s each, take 78.1 s and lead to the
    // last attempt.
    EXPECT_EQ(rig.state()["start_search"], "正在连接上次的设备「Gone Strap」… (12/12)");
    rig.time->advance(kLongAfter);
    auto state = rig.state();
    EXPECT_EQ(state["connection"],
              SessionRig::record("Failed", gone.id, start_not_found_text(gone)));
    EXPECT_TRUE(state["start_search"].is_null());
    EXPECT_FALSE(state["keep_trying"].get<bool>());
    EXPECT_FALSE(rig.adapter->scanning());
  }
}

TEST(SessionStart, TheCommandLinesSensorComesBeforeTheRememberedOne) {
  Sensors rig;
  rig.start->remembered = {rig.a->id(), "HR A"};
  // The start settings hand out the sensor named with --connect in place of the remembered one.
  rig.start->target = StartTarget{"HR B", "HR B", true};
  rig.post(StartIntent{});
  rig.time->advance(2s);
  EXPECT_EQ(rig.connection()["device_id"], rig.b->id());
  EXPECT_EQ(rig.connects(rig.a), 0);
  EXPECT_EQ(rig.start->remembered->first, rig.b->id());
}

TEST(SessionStart, TakesUpAStreamTheCoreAlreadyHas) {
  Sensors rig;
  ble::HeartRateSample sample;
  sample.bpm = 64;
  sample.timestamp_ms = 1;
  sample.device_id = rig.b->id();
  // A latest sample in the core is what marks a running stream here. The start target names a, the
  // other sensor, so going live with no target taken and no connect to a shows that the stream was
  // used as it stood.
  rig.runtime->lock()->latest_sample = sample;
  rig.start->target = StartTarget{rig.a->id(), "HR A", false};
  rig.post(StartIntent{});
  EXPECT_TRUE(rig.live());
  EXPECT_EQ(rig.state()["last_sample"]["bpm"], 64);
  EXPECT_EQ(rig.start->targets_taken, 0);
  EXPECT_EQ(rig.connects(rig.a), 0);
}

TEST(SessionStart, LeavesTheSessionAloneWithNothingToFindOrWhenTheUserConnectedFirst) {
  {
    SCOPED_TRACE("no start target");
    Sensors rig;
    rig.post(StartIntent{});
    rig.time->advance(20s);
    EXPECT_EQ(rig.start->targets_taken, 1);
    EXPECT_EQ(rig.connects(rig.a) + rig.connects(rig.b), 0);
    // Nothing published at all means that an empty start leaves even the first Idle state
    // untouched.
    EXPECT_TRUE(rig.published.empty());
  }
  {
    SCOPED_TRACE("a connect before the target is handed out");
    Sensors rig;
    rig.start->target = StartTarget{rig.a->id(), "HR A", false};
    // The gate holds back the target while the connect to b comes in. When it opens, the start has
    // been superseded and must drop the target; otherwise it would connect to a as well.
    rig.start->target_gate = rig.gate();
    rig.post(StartIntent{});
    rig.post(rig.connect_intent(rig.b));
    rig.start->target_gate->open();
    rig.time->advance(20s);
    EXPECT_EQ(rig.connection()["device_id"], rig.b->id());
    EXPECT_EQ(rig.connects(rig.a), 0);
    EXPECT_EQ(rig.connects(rig.b), 1);
  }
}

// The core streams already, but the user began a scan before or while the start looks at it.
TEST(SessionStart, LeavesAScanTheUserBeganAloneWhenTakingUpAStream) {
  for (bool scan_first : {true, false}) {
    SCOPED_TRACE(scan_first ? "the scan first" : "the start first");
    Sensors rig;
    ble::HeartRateSample sample;
    sample.bpm = 64;
    sample.timestamp_ms = 1;
    sample.device_id = rig.b->id();
    rig.runtime->lock()->latest_sample = sample;
    if (scan_first) {
      rig.post(ScanIntent{});
      rig.post(StartIntent{});
    } else {
      // Posted to the session itself, not through the rig, so that the scan can arrive while the
      // start is still under way.
      rig.session->post(StartIntent{});
      rig.post(ScanIntent{});
    }
    EXPECT_EQ(rig.connection(), SessionRig::record("Scanning", {}, kScanningText));
    // The extra second covers the first 600 ms of the scan, which come before the polls are
    // counted.
    rig.time->advance(kScanPolls * kScanPollInterval + 1s);
    EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanFinished));
    // A null last sample shows that the start did not take up the core's stream behind the scan.
    EXPECT_TRUE(rig.state()["last_sample"].is_null());
  }
}

// Each case: an operation under way, a newer intent meanwhile; the older one calls the core no
// more and changes nothing, and no reconnection message comes back later.
TEST(SessionOverlap, ANewerIntentSupersedesTheOperationUnderWay) {
  // act sets up the overlap and may check the state in between; check runs two hours later, after
  // the checks common to the cases.
  struct Case {
    const char* name;
    std::function<void(Sensors&)> act;
    std::function<void(Sensors&)> check;
  };
  // At 1500 ms the first attempt, which failed at 600 ms, is in its pause until 3.1 s, so the
  // intent that follows lands between two attempts.
  auto lose_a = [](Sensors& rig) {
    rig.post(rig.connect_intent(rig.a));
    rig.away(rig.a);
    rig.drop_link(rig.a);
    rig.time->advance(1500ms);
  };
  const Case cases[] = {
      {"a scan during a connect",
       [](Sensors& rig) {
         // The delay keeps the connect open so that the scan is posted before it finishes.
         rig.a->script().delay(PeripheralOp::kConnect, 50ms);
         rig.post(rig.connect_intent(rig.a));
         rig.post(ScanIntent{});
         ASSERT_TRUE(rig.run_until([&] { return rig.live(); }));
       },
       // The core went live (it stops the scan to connect): the scan must not write "Idle"
       // over the stream later, and the superseded connect reads no details.
       [](Sensors& rig) {
         EXPECT_TRUE(rig.live());
         EXPECT_TRUE(rig.state()["battery"].is_null());
       }},
      {"a stop during a connect",
       [](Sensors& rig) {
         rig.a->script().delay(PeripheralOp::kConnect, 50ms);
         rig.post(rig.connect_intent(rig.a));
         rig.post(StopScanIntent{});
         // The stop shows Idle at once but does not cancel the connect in the core, which goes
         // live later.
         EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanStopped));
         ASSERT_TRUE(rig.run_until([&] { return rig.live(); }));
       },
       // The core went live all the same: its sensor is the one to come back to.
       [](Sensors& rig) { EXPECT_EQ(rig.start->remembered->first, rig.a->id()); }},
      {"a scan during a reconnection search",
       [&](Sensors& rig) {
         lose_a(rig);
         rig.post(ScanIntent{});
       },
       [](Sensors& rig) {
         EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanFinished));
       }},
      {"a connect during a reconnection search",
       [&](Sensors& rig) {
         lose_a(rig);
         rig.post(rig.connect_intent(rig.b));
       },
       [](Sensors& rig) {
         EXPECT_EQ(rig.connection()["device_id"], rig.b->id());
         EXPECT_EQ(rig.state()["battery"]["level"], 77);
       }},
      {"a disconnect during the start search",
       [](Sensors& rig) {
         rig.away(rig.a);
         rig.start->target = StartTarget{rig.a->id(), "HR A", false};
         rig.post(StartIntent{});
         rig.time->advance(1500ms);
         rig.post(DisconnectIntent{});
       },
       [](Sensors& rig) {
         EXPECT_EQ(rig.connection(), SessionRig::record("Disconnected", {}, kManualDisconnect));
         EXPECT_TRUE(rig.state()["start_search"].is_null());
       }},
      {"a stop in the pause after a failed attempt",
       [&](Sensors& rig) {
         lose_a(rig);
         EXPECT_EQ(rig.state()["reconnection"]["attempt"], 1);
         rig.post(StopScanIntent{});
       },
       [](Sensors& rig) {
         EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanStopped));
       }},
      {"a stop during the start search",
       [](Sensors& rig) {
         rig.away(rig.a);
         rig.start->target = StartTarget{rig.a->id(), "HR A", false};
         rig.post(StartIntent{});
         rig.time->advance(1500ms);
         EXPECT_FALSE(rig.state()["start_search"].is_null());
         rig.post(StopScanIntent{});
         EXPECT_TRUE(rig.state()["start_search"].is_null());
       },
       [](Sensors& rig) {
         EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanStopped));
       }},
      {"a stop while 持续重连 waits",
       [&](Sensors& rig) {
         rig.start->keep_trying_on = true;
         lose_a(rig);
         // The quick attempts take well under a minute, so after 2 min the slow searches are
         // running. The sensor then comes back after the stop: a search that survived would find
         // it and raise the connect count.
         rig.time->advance(2min);
         ASSERT_TRUE(rig.state()["keep_trying"].get<bool>());
         rig.post(StopScanIntent{});
         rig.back(rig.a);
       },
       [](Sensors& rig) {
         EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanStopped));
         EXPECT_FALSE(rig.state()["keep_trying"].get<bool>());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sensors rig;
    c.act(rig);
    // Counted after act, so that only connects made from here on can break the comparison; those
    // act made itself are allowed.
    int connects = rig.connects(rig.a);
    rig.time->advance(kLongAfter);
    EXPECT_EQ(rig.connects(rig.a), connects);
    EXPECT_EQ(rig.message().find("Auto reconnect"), std::string::npos) << rig.message();
    EXPECT_TRUE(rig.state()["reconnection"].is_null());
    c.check(rig);
  }
}

TEST(SessionOverlap, ASecondLostLinkStartsAFreshRun) {
  Sensors rig;
  rig.post(rig.connect_intent(rig.a));
  // With a still in reach this first loss is mended at once, without advancing the time. The
  // second loss must then count from 1 again, not go on from the first run.
  rig.drop_link(rig.a);
  ASSERT_TRUE(rig.live());
  rig.away(rig.a);
  rig.drop_link(rig.a);
  EXPECT_EQ(rig.message(), "Auto reconnecting (1/12)");
  EXPECT_TRUE(rig.state()["battery"].is_null());
}

}  // namespace
}  // namespace quellmora::session::testing
