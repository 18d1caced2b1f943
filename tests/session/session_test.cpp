// The session in virtual time over the real core and the in-memory backend.
#include "session_rig.hpp"

namespace quellmora::session::testing {
namespace {

using ble::memory::AdapterOp;

TEST(SessionScan, ListsSensorsPolls30TimesASecondApartThenStopsByItself) {
  Live rig;
  rig.post(ScanIntent{});
  EXPECT_EQ(rig.connection(), SessionRig::record("Scanning", {}, kScanningText));
  rig.time->advance(600ms);
  EXPECT_EQ(rig.state()["devices"].size(), 2u);
  EXPECT_TRUE(rig.adapter->scanning());
  // The countdown of the polls begins after those first 600 ms, so the scan lasts 600 ms +
  // kScanPolls * kScanPollInterval in all. One millisecond short of that it must still say
  // Scanning, which pins the end from both sides.
  rig.time->advance(kScanPolls * kScanPollInterval - 1ms);
  EXPECT_EQ(rig.connection()["state"], "Scanning");
  rig.time->advance(1ms);
  EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanFinished));
  EXPECT_FALSE(rig.adapter->scanning());
}

TEST(SessionScan, StopEndsThePollingAtOnce) {
  Live rig;
  rig.post(ScanIntent{});
  rig.time->advance(3s);
  rig.post(StopScanIntent{});
  EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanStopped));
  // A minute outlasts the whole scan, so a poll timer that survived the stop would have replaced
  // this message with kScanFinished by now.
  rig.time->advance(60s);
  EXPECT_EQ(rig.message(), kScanStopped);
}

TEST(SessionScan, WithoutAnAdapterEndsInFailedWithoutPolling) {
  SessionRig rig{SessionRig::NoAdapter{}};
  rig.post(ScanIntent{});
  EXPECT_EQ(rig.connection(), SessionRig::record("Failed", {}, "未找到蓝牙适配器"));
  EXPECT_EQ(rig.state()["last_error"], "未找到蓝牙适配器");
  std::size_t published = rig.published.size();
  rig.time->advance(5s);
  EXPECT_EQ(rig.published.size(), published);
}

TEST(SessionScan, AConnectEndsThePollingWithoutAStopOfItsOwn) {
  Live rig;
  rig.post(ScanIntent{});
  rig.time->advance(2s);
  rig.go_live(rig.b);
  auto& script = rig.adapter->script();
  // Both counts are taken after the stream is up, so the single stop is the one made on the way to
  // the connect. The 40 s then outlast the polls the scan had left.
  int stops = script.calls(AdapterOp::kStopScan);
  int lists = script.calls(AdapterOp::kPeripherals);
  rig.time->advance(40s);
  // The core stopped the scan to connect; the session neither polls nor stops it again.
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(script.calls(AdapterOp::kStopScan), stops);
  EXPECT_EQ(script.calls(AdapterOp::kPeripherals), lists);
  EXPECT_TRUE(rig.live());
}

TEST(SessionScan, AListFetchedWhileTheScanStopsIsDropped) {
  Live rig;
  rig.post(ScanIntent{});
  rig.time->advance(3s);
  auto listing = rig.gate();
  rig.adapter->script().hold(AdapterOp::kPeripherals, listing);
  // This brings the next poll due; its list call waits at the gate, so the stop below arrives
  // while the call is still under way.
  rig.time->advance(kScanPollInterval);
  rig.post(StopScanIntent{});
  // The list under way would name a sensor more.
  rig.add_sensor(sensor_id(0xc), "HR C", 50);
  // The held call now returns after the stop, with HR C in reach. Two devices instead of three
  // show that the result was thrown away, and the Idle message shows that no further poll was set
  // up.
  listing->open();
  rig.time->advance(40s);
  EXPECT_EQ(rig.connection(), SessionRig::record("Idle", {}, kScanStopped));
  EXPECT_EQ(rig.state()["devices"].size(), 2u);
  EXPECT_EQ(rig.adapter->script().calls(AdapterOp::kStopScan), 1);
}

TEST(SessionConnect, GoesLiveReadsDetailsAndRemembersTheSensor) {
  Live rig;
  rig.go_live(rig.b);
  auto state = rig.state();
  EXPECT_EQ(state["connection"]["device_id"], rig.b->id());
  EXPECT_EQ(state["device"]["name"], "HR B");
  EXPECT_EQ(state["battery"]["level"], 77);
  EXPECT_EQ(state["device_info"]["manufacturer"], "HR B");
  EXPECT_EQ(rig.start->remembered, std::pair(rig.b->id(), std::string("HR B")));
  // "准备连接" first, then the core's own steps.
  std::vector<std::string> steps;
  // The type has to be tested first, because sample messages carry no connection record to look
  // into.
  for (const auto& message : rig.published)
    if (message["type"] == "snapshot" && message["connection"]["state"] == "Connecting")
      steps.push_back(message["connection"]["message"]);
  EXPECT_EQ(steps, (std::vector<std::string>{kPreparingConnect, "停止扫描", "建立连接", "发现服务",
                                             "订阅心率"}));
}

TEST(SessionConnect, AFailedConnectEndsInFailedWithTheCoresTextAndReadsNothing) {
  struct Case {
    const char* name;
    std::string device_id;
    std::string text;
  };
  const Case cases[] = {
      {"a connect the sensor aborts", sensor_id(0xa), "连接失败: le-connection-abort-by-local"},
      {"a sensor gone from the list", sensor_id(0xc), "未找到所选设备，请重新扫描"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Live rig;
    // Only the first case reaches this failure. The second asks for an id that no sensor in the
    // rig has, so it ends without trying a, and its ConnectIntent is built by hand instead of from
    // a sensor.
    rig.a->script().fail(PeripheralOp::kConnect, "le-connection-abort-by-local");
    rig.post(ConnectIntent{Json{{"id", c.device_id}, {"name", "HR"}}});
    auto state = rig.state();
    EXPECT_EQ(state["connection"], SessionRig::record("Failed", c.device_id, c.text));
    // A details read would have failed too, and put its own text here.
    EXPECT_EQ(state["last_error"], c.text);
    EXPECT_TRUE(state["battery"].is_null());
  }
}

TEST(SessionDisconnect, ByHandForgetsTheSensorAndNeverReconnects) {
  Live rig;
  rig.go_live(rig.a);
  int connects = rig.connects(rig.a);
  rig.post(DisconnectIntent{});
  EXPECT_EQ(rig.connection(), SessionRig::record("Disconnected", {}, kManualDisconnect));
  EXPECT_FALSE(rig.start->remembered);
  EXPECT_TRUE(rig.state()["samples"].empty());
  rig.time->advance(kAllQuickAttempts);
  EXPECT_EQ(rig.connects(rig.a), connects);
  EXPECT_EQ(rig.message(), kManualDisconnect);
}

TEST(SessionDisconnect, AFailedStepIsShownAndTheDisconnectStillHappens) {
  struct Case {
    const char* name;
    std::function<void(Live&)> fail;
    std::string text;
  };
  const Case cases[] = {
      {"forgetting the sensor",
       [](Live& rig) { rig.start->forget_failure = "保存设置失败: disk full"; },
       "保存设置失败: disk full"},
      {"dropping the link",
       [](Live& rig) { rig.a->script().fail(PeripheralOp::kDisconnect, "busy"); },
       "断开连接失败: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Live rig;
    rig.go_live(rig.a);
    // Without this beat the samples would be empty from the start and the check below would prove
    // nothing.
    rig.beat(rig.a, 70);
    c.fail(rig);
    rig.post(DisconnectIntent{});
    auto state = rig.state();
    EXPECT_EQ(state["last_error"], c.text);
    EXPECT_EQ(state["connection"], SessionRig::record("Disconnected", {}, kManualDisconnect));
    EXPECT_TRUE(state["samples"].empty());
    EXPECT_TRUE(state["battery"].is_null());
    EXPECT_TRUE(state["devices"].empty());
    EXPECT_FALSE(rig.runtime->lock()->connected_device_id);
  }
}

TEST(SessionReconnect, ALostLinkIsTried12Times2500MsApartThenGivesUp) {
  Live rig;
  rig.lose_a();
  EXPECT_EQ(rig.connection(),
            SessionRig::record("Connecting", rig.a->id(), "Auto reconnecting (1/12)"));
  EXPECT_EQ(rig.state()["reconnection"], (Json{{"attempt", 1}, {"attempts", 12}}));
  // Each attempt: a connect, a search (the first list after 600 ms), a connect to what it found.
  rig.time->advance(2 * (600ms + kReconnectPause));
  // Two rounds of 600 ms and a pause of 2500 ms make 6.2 s, the moment the third attempt begins.
  EXPECT_EQ(rig.message(), "Auto reconnecting (3/12)");
  EXPECT_TRUE(rig.state()["start_search"].is_null());
  rig.time->advance(kAllQuickAttempts);
  EXPECT_EQ(rig.connection(), SessionRig::record("Disconnected", rig.a->id(), kReconnectGaveUp));
  // One connect from going live, then two for each attempt, one by the known id and one after the
  // search: 1 + 2 * 12 = 25.
  EXPECT_EQ(rig.connects(rig.a), 1 + 2 * kReconnectAttempts);
  EXPECT_TRUE(rig.state()["reconnection"].is_null());
  // The lost sensor stays the one to come back to at the next start.
  EXPECT_EQ(rig.start->remembered->first, rig.a->id());
}

TEST(SessionReconnect, ASensorBackDuringTheAttemptsStreamsAgain) {
  Live rig;
  rig.lose_a();
  // The first attempt has failed at 600 ms and its pause runs until 3.1 s, so the sensor returns
  // in the middle of the pause. The next advance ends at 4.5 s, past the second attempt, whose
  // direct connect succeeds.
  rig.time->advance(2s);
  rig.back(rig.a);
  rig.time->advance(kReconnectPause);
  EXPECT_TRUE(rig.live());
  EXPECT_EQ(rig.connection()["device_id"], rig.a->id());
  EXPECT_EQ(rig.state()["battery"]["level"], 41);
  EXPECT_TRUE(rig.state()["reconnection"].is_null());
}

TEST(SessionReconnect, FindsTheSensorByNameUnderANewIdentifierAndComesBackToThatOne) {
  Live rig;
  rig.go_live(rig.a);
  rig.away(rig.a);
  auto renamed = rig.add_sensor(sensor_id(0xc), "HR A", 63);
  // The old id is out of reach and the new one has the same name, so the direct connect fails and
  // the search at 600 ms has to match by name.
  rig.drop_link(rig.a);
  rig.time->advance(1s);
  auto state = rig.state();
  ASSERT_TRUE(rig.live()) << state.dump();
  EXPECT_EQ(state["connection"]["device_id"], renamed->id());
  for (const auto& device : state["devices"])
    EXPECT_EQ(device["is_connected"], device["id"] == renamed->id()) << device.dump();
  EXPECT_EQ(state["battery"]["level"], 63);
  EXPECT_EQ(rig.start->remembered, std::pair(renamed->id(), std::string("HR A")));

  // The next loss: a connect to the new identifier, without a search.
  int scans = rig.adapter->script().calls(AdapterOp::kStartScan);
  int connects = rig.connects(renamed);
  // No time is advanced after this loss, so the sensor can be live again only through the
  // immediate connect, which must already use the new id.
  rig.drop_link(renamed);
  EXPECT_TRUE(rig.live());
  EXPECT_EQ(rig.connects(renamed), connects + 1);
  EXPECT_EQ(rig.adapter->script().calls(AdapterOp::kStartScan), scans);
}

TEST(SessionReconnect, KeepTryingFindsTheSensorAfter20Minutes) {
  Live rig;
  rig.start->keep_trying_on = true;
  rig.lose_a();
  rig.time->advance(kQuickAttemptsAway);
  auto state = rig.state();
  EXPECT_TRUE(state["keep_trying"].get<bool>());
  EXPECT_EQ(state["start_search"], "持续重连中：每 30 秒查找「HR A」（剩余 60 分钟）");
  EXPECT_EQ(state["connection"]["state"], "Disconnected");
  int connects = rig.connects(rig.a);
  // Stopping one second short of the 20-minute mark leaves the searches at 30 s, 60 s and so on up
  // to 19 min 30 s, which makes 39.
  rig.time->advance(20min - 1s);
  // One search every 30 s: a connect to the sensor the search lists each time.
  EXPECT_EQ(rig.connects(rig.a) - connects, 39);
  // The last search was at 19 min 30 s, so 40 min 30 s remain, which the text rounds up to 41
  // minutes.
  EXPECT_EQ(rig.state()["start_search"], keep_trying_text("HR A", 40min + 30s));
  rig.back(rig.a);
  // The search on the 20-minute mark lists the sensor after the core's first 600 ms.
  rig.time->advance(1s + 600ms);
  state = rig.state();
  EXPECT_TRUE(rig.live()) << state.dump();
  EXPECT_FALSE(state["keep_trying"].get<bool>());
  EXPECT_TRUE(state["start_search"].is_null());
  connects = rig.connects(rig.a);
  rig.time->advance(kKeepTryingFor);
  EXPECT_EQ(rig.connects(rig.a), connects);
}

TEST(SessionReconnect, KeepTryingEndsAfterAnHourInTheGiveUp) {
  Live rig;
  rig.start->keep_trying_on = true;
  rig.lose_a();
  rig.time->advance(kAllQuickAttempts + kKeepTryingFor);
  auto state = rig.state();
  EXPECT_EQ(state["connection"], SessionRig::record("Disconnected", rig.a->id(), kReconnectGaveUp));
  EXPECT_FALSE(state["keep_trying"].get<bool>());
  EXPECT_TRUE(state["start_search"].is_null());
}

TEST(SessionStale, ASilentStreamTurnsStaleAfter5SecondsAndFreshWithTheNextSample) {
  Live rig;
  rig.go_live(rig.a);
  rig.beat(rig.a, 71);
  // The second beat comes 4999 ms after the first, and the check 4999 ms after that. Almost 10 s
  // have passed since the first beat, so a timer that did not restart with a new sample would have
  // fired.
  rig.time->advance(kStaleAfter - 1ms);
  rig.beat(rig.a, 72);
  rig.time->advance(kStaleAfter - 1ms);
  EXPECT_FALSE(rig.state()["stale"].get<bool>());
  rig.time->advance(1ms);
  auto state = rig.state();
  EXPECT_TRUE(state["stale"].get<bool>());
  EXPECT_EQ(state["last_sample"]["bpm"], 72);
  EXPECT_EQ(state["last_sample_age_ms"], 5000);
  rig.beat(rig.a, 73);
  auto state_now = rig.state();
  // A beat is published as this small message rather than a whole snapshot. It already says stale
  // false, so a page needs no further message to clear the mark. Energy stays null because the
  // beat has no energy field.
  EXPECT_EQ(rig.published.back(), (Json{{"type", "sample"},
                                        {"sample", state_now["last_sample"]},
                                        {"stale", false},
                                        {"worn", true},
                                        {"hrv", state_now["hrv"]},
                                        {"energy_kj_session", nullptr}}));
  EXPECT_FALSE(rig.state()["stale"].get<bool>());
}

TEST(SessionStale, CountsFromTheStartOfTheStreamAndEndsWithIt) {
  Live rig;
  rig.go_live(rig.a);
  rig.time->advance(kStaleAfter);
  EXPECT_TRUE(rig.state()["stale"].get<bool>());
  rig.post(DisconnectIntent{});
  rig.time->advance(2 * kStaleAfter);
  EXPECT_FALSE(rig.state()["stale"].get<bool>());
}

TEST(SessionSamples, KeepsTheLast60) {
  Live rig;
  rig.go_live(rig.a);
  // Seventy beats in room for 60 push out the ten oldest, so the list starts at 11 and ends at 70,
  // oldest first.
  for (int bpm = 1; bpm <= 70; ++bpm) rig.beat(rig.a, static_cast<std::uint8_t>(bpm));
  auto samples = rig.state()["samples"];
  ASSERT_EQ(samples.size(), kMaxSamples);
  EXPECT_EQ(samples.front()["bpm"], 11);
  EXPECT_EQ(samples.back()["bpm"], 70);
}

// Flags of a Heart Rate Measurement value: contact supported and off or on, energy, RR.
constexpr std::uint8_t kContactOff = 0x04, kContactOn = 0x06, kEnergy = 0x08, kRr = 0x10;

// Builds a measurement with an 8-bit rate of 60 and one RR interval. RR is counted in 1/1024 s and
// sent low byte first: 1100 is 0x044C, so the bytes are 0x4C, 0x04, and the interval is about 1074
// ms.
ble::Bytes with_rr(std::uint16_t rr_1024) {
  return {kRr, 60, static_cast<std::uint8_t>(rr_1024), static_cast<std::uint8_t>(rr_1024 >> 8)};
}

// Energy is a 16-bit total in kilojoules, low byte first: 1012 is 0x03F4 and goes out as 0xF4,
// 0x03.
ble::Bytes with_energy(std::uint16_t kj) {
  return {kEnergy, 60, static_cast<std::uint8_t>(kj), static_cast<std::uint8_t>(kj >> 8)};
}

TEST(SessionFigures, VariabilityComesWith30CleanBeatsAndStartsAfreshWithANewLink) {
  Live rig;
  rig.go_live(rig.a);
  EXPECT_TRUE(rig.state()["hrv"].is_null());
  // RR of 1000 and about 1074 ms by turns, a beat a second.
  for (int beat = 1; beat <= 30; ++beat) {
    rig.time->advance(1s);
    rig.notify(rig.a, with_rr(beat % 2 ? 1024 : 1100));
    if (beat == 29) {
      EXPECT_EQ(rig.published.back()["hrv"]["state"], "filling");
      EXPECT_EQ(rig.published.back()["hrv"]["beats"], 29);
      EXPECT_TRUE(rig.published.back()["hrv"]["rmssd_ms"].is_null());
    }
  }
  // Neighbouring intervals differ by 76/1024 s, or 74.2 ms, each time, which gives the rmssd and
  // puts 100 percent above 50 ms. The mean interval is 1037.1 ms, or 57.9 bpm. Each interval lies
  // 37.1 ms from that mean, and dividing by 29 instead of 30 raises sdnn to 37.7.
  EXPECT_EQ(
      rig.published.back()["hrv"],
      Json::parse(R"({"state":"available","beats":30,"excluded_percent":0.0,)"
                  R"("rmssd_ms":74.2,"sdnn_ms":37.7,"pnn50_percent":100.0,"mean_bpm":57.9})"));
  EXPECT_EQ(rig.state()["hrv"], rig.published.back()["hrv"]);

  // Another sensor: nothing of A's beats is left in B's figures.
  rig.go_live(rig.b);
  EXPECT_TRUE(rig.state()["hrv"].is_null());
  rig.notify(rig.b, with_rr(1024));
  EXPECT_EQ(rig.state()["hrv"]["beats"], 1);
  EXPECT_EQ(rig.state()["hrv"]["state"], "filling");
}

TEST(SessionFigures, NotWornWhileTheSensorSaysItIsOffTheSkin) {
  Live rig;
  rig.go_live(rig.a);
  EXPECT_TRUE(rig.state()["worn"].get<bool>());
  // 0x04 says the sensor can detect contact and has none, 0x06 that it has contact, and 0x00 that
  // it cannot detect it. Each step has its own rate, so a failed check names the step.
  const std::pair<ble::Bytes, bool> steps[] = {
      {{kContactOn, 70}, true},
      {{kContactOff, 71}, false},
      {{kContactOff, 72}, false},
      {{kContactOn, 73}, true},
      {{kContactOff, 74}, false},
      // A sensor that cannot tell is taken as worn.
      {{0x00, 75}, true},
  };
  for (const auto& [value, worn] : steps) {
    rig.notify(rig.a, value);
    EXPECT_EQ(rig.published.back()["worn"], worn) << int(value[1]);
    EXPECT_EQ(rig.state()["worn"], worn) << int(value[1]);
    // Not worn is not a lost or quiet stream: the link stays as it is.
    EXPECT_TRUE(rig.live());
    EXPECT_FALSE(rig.state()["stale"].get<bool>());
  }
  rig.notify(rig.a, {kContactOff, 76});
  rig.post(DisconnectIntent{});
  EXPECT_TRUE(rig.state()["worn"].get<bool>());
}

TEST(SessionFigures, EnergyCountsFromTheFirstValueAndOnAcrossASensorReset) {
  Live rig;
  rig.go_live(rig.a);
  rig.beat(rig.a, 70);
  EXPECT_TRUE(rig.state()["energy_kj_session"].is_null());
  // The first total becomes the base, so 1000 gives 0 and 1012 gives 12. A total below the one
  // before becomes a new base and the count stands still: 3 leaves 12, and 10 adds 7 for 19.
  const std::pair<std::uint16_t, int> steps[] = {
      {1000, 0},
      {1012, 12},
      {1012, 12},
      // The sensor was reset (its control point, or a new battery): 3 kJ since then.
      {3, 12},
      {10, 19},
  };
  for (const auto& [total, since_start] : steps) {
    rig.notify(rig.a, with_energy(total));
    EXPECT_EQ(rig.published.back()["energy_kj_session"], since_start) << total;
  }
  // A sample without the field keeps the count.
  rig.beat(rig.a, 71);
  EXPECT_EQ(rig.state()["energy_kj_session"], 19);
  // A new link counts from its own first value.
  rig.drop_link(rig.a);
  EXPECT_TRUE(rig.state()["energy_kj_session"].is_null());
  rig.go_live(rig.a);
  rig.notify(rig.a, with_energy(500));
  EXPECT_EQ(rig.state()["energy_kj_session"], 0);
}

}  // namespace
}  // namespace quellmora::session::testing
