// The session in virtual time over the real core and the in-memory backend.
#include "session_rig.hpp"

namespace quellmora::session::testing {
namespace {

// Past every quick attempt, however long each one's search takes.
constexpr auto kAllQuickAttempts = 12 * 10s;
// The quick attempts on a sensor that is listed but unreachable: each a failed connect, a search
// that lists it after the core's first 600 ms, another failed connect, and the pause.
constexpr auto kQuickAttemptsAway = kReconnectAttempts * (600ms + kReconnectPause);

struct Live : SessionRig {
  MemoryPeripheralPtr a = add_sensor(sensor_id(0xa), "HR A", 41);
  MemoryPeripheralPtr b = add_sensor(sensor_id(0xb), "HR B", 77);

  void go_live(const MemoryPeripheralPtr& sensor) {
    post(connect_intent(sensor));
    ASSERT_TRUE(live()) << state().dump();
  }
  // Live on A, then A goes away and its link drops: the automatic reconnection begins.
  void lose_a() {
    go_live(a);
    away(a);
    drop_link(a);
  }
};

TEST(SessionScan, ListsSensorsPolls30TimesASecondApartThenStopsByItself) {
  Live rig;
  rig.post(ScanIntent{});
  EXPECT_EQ(rig.connection(), SessionRig::record("Scanning", {}, kScanningText));
  rig.time->advance(600ms);
  EXPECT_EQ(rig.state()["devices"].size(), 2u);
  EXPECT_TRUE(rig.adapter->scanning());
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
  rig.time->advance(60s);
  EXPECT_EQ(rig.message(), kScanStopped);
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
  for (const auto& message : rig.published)
    if (message["type"] == "snapshot" && message["connection"]["state"] == "Connecting")
      steps.push_back(message["connection"]["message"]);
  EXPECT_EQ(steps, (std::vector<std::string>{kPreparingConnect, "停止扫描", "建立连接", "发现服务",
                                             "订阅心率"}));
}

TEST(SessionConnect, AFailedConnectEndsInFailedWithTheCoresText) {
  Live rig;
  rig.a->script().fail(PeripheralOp::kConnect, "le-connection-abort-by-local");
  rig.post(rig.connect_intent(rig.a));
  EXPECT_EQ(rig.connection(),
            SessionRig::record("Failed", rig.a->id(), "连接失败: le-connection-abort-by-local"));
  EXPECT_EQ(rig.state()["last_error"], "连接失败: le-connection-abort-by-local");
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

TEST(SessionDisconnect, AFailedForgetIsShownAndTheDisconnectStillHappens) {
  Live rig;
  rig.go_live(rig.a);
  rig.start->forget_failure = "保存设置失败: disk full";
  rig.post(DisconnectIntent{});
  EXPECT_EQ(rig.state()["last_error"], "保存设置失败: disk full");
  EXPECT_EQ(rig.connection()["state"], "Disconnected");
  EXPECT_FALSE(rig.runtime->lock()->connected_device_id);
}

TEST(SessionReconnect, ALostLinkIsTried12Times2500MsApartThenGivesUp) {
  Live rig;
  rig.lose_a();
  EXPECT_EQ(rig.connection(),
            SessionRig::record("Connecting", rig.a->id(), "Auto reconnecting (1/12)"));
  EXPECT_EQ(rig.state()["reconnection"], (Json{{"attempt", 1}, {"attempts", 12}}));
  // Each attempt: a connect, a search (the first list after 600 ms), a connect to what it found.
  rig.time->advance(2 * (600ms + kReconnectPause));
  EXPECT_EQ(rig.message(), "Auto reconnecting (3/12)");
  EXPECT_TRUE(rig.state()["start_search"].is_null());
  rig.time->advance(kAllQuickAttempts);
  EXPECT_EQ(rig.connection(), SessionRig::record("Disconnected", rig.a->id(), kReconnectGaveUp));
  EXPECT_EQ(rig.connects(rig.a), 1 + 2 * kReconnectAttempts);
  EXPECT_TRUE(rig.state()["reconnection"].is_null());
  // The lost sensor stays the one to come back to at the next start.
  EXPECT_EQ(rig.start->remembered->first, rig.a->id());
}

TEST(SessionReconnect, ASensorBackDuringTheAttemptsStreamsAgain) {
  Live rig;
  rig.lose_a();
  rig.time->advance(2s);
  rig.back(rig.a);
  rig.time->advance(kReconnectPause);
  EXPECT_TRUE(rig.live());
  EXPECT_EQ(rig.connection()["device_id"], rig.a->id());
  EXPECT_EQ(rig.state()["battery"]["level"], 41);
  EXPECT_TRUE(rig.state()["reconnection"].is_null());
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
  rig.time->advance(20min - 1s);
  // One search every 30 s: a connect to the sensor the search lists each time.
  EXPECT_EQ(rig.connects(rig.a) - connects, 39);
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
  for (int bpm = 1; bpm <= 70; ++bpm) rig.beat(rig.a, static_cast<std::uint8_t>(bpm));
  auto samples = rig.state()["samples"];
  ASSERT_EQ(samples.size(), kMaxSamples);
  EXPECT_EQ(samples.front()["bpm"], 11);
  EXPECT_EQ(samples.back()["bpm"], 70);
}

// Flags of a Heart Rate Measurement value: contact supported and off or on, energy, RR.
constexpr std::uint8_t kContactOff = 0x04, kContactOn = 0x06, kEnergy = 0x08, kRr = 0x10;

ble::Bytes with_rr(std::uint16_t rr_1024) {
  return {kRr, 60, static_cast<std::uint8_t>(rr_1024), static_cast<std::uint8_t>(rr_1024 >> 8)};
}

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
