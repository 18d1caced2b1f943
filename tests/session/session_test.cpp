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
  EXPECT_EQ(rig.published.back(),
            (Json{{"type", "sample"}, {"sample", rig.state()["last_sample"]}, {"stale", false}}));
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

}  // namespace
}  // namespace quellmora::session::testing
