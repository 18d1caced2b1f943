// The snapshot's JSON form, as the pages will read it, and the texts the session shows.
#include <gtest/gtest.h>

#include "session/snapshot.hpp"

namespace quellmora::session {
namespace {

using namespace std::chrono_literals;

// Comparing the dumped text fixes the order of the keys as well as their values, and shows that a
// missing value is written as null instead of leaving the key out. Worn starts as true and
// last_error as a text, not null.
TEST(SnapshotJson, AFreshSessionIsIdleWithEveryKeyPresent) {
  EXPECT_EQ(to_json(Snapshot{}, TimePoint{}).dump(),
            R"({"type":"snapshot","connection":{"state":"Idle","device_id":null,"message":null},)"
            R"("device":null,"last_sample":null,"last_sample_age_ms":null,"stale":false,)"
            R"("worn":true,"samples":[],"devices":[],"start_search":null,"keep_trying":false,)"
            R"("reconnection":null,"battery":null,"device_info":null,"last_error":"暂无错误",)"
            R"("hrv":null,"energy_kj_session":null})");
}

TEST(SnapshotJson, CarriesTheCoresRecordsAndTheAgeOfTheLastSample) {
  Snapshot snapshot;
  snapshot.connection = {"Connecting", "aa", "Auto reconnecting (3/12)"};
  snapshot.samples = {Json{{"bpm", 70}}, Json{{"bpm", 72}}};
  snapshot.last_sample_at = TimePoint{} + 10s;
  snapshot.reconnection = ReconnectProgress{3};
  snapshot.battery = Json{{"device_id", "aa"}, {"level", 41}};
  snapshot.start_search = "正在连接「HR A」… (3/12)";
  // The age is worked out from the time passed in: 12.5 s minus 10 s gives 2500 ms. The last
  // sample is taken from the end of samples.
  auto json = to_json(snapshot, TimePoint{} + 12500ms);
  EXPECT_EQ(json["connection"]["message"], "Auto reconnecting (3/12)");
  EXPECT_EQ(json["last_sample"], (Json{{"bpm", 72}}));
  EXPECT_EQ(json["samples"].size(), 2u);
  EXPECT_EQ(json["last_sample_age_ms"], 2500);
  EXPECT_EQ(json["reconnection"], (Json{{"attempt", 3}, {"attempts", 12}}));
  EXPECT_EQ(json["battery"]["level"], 41);
  EXPECT_EQ(json["start_search"], "正在连接「HR A」… (3/12)");

  snapshot.stale = true;
  snapshot.worn = false;
  snapshot.energy_kj_session = 12;
  insight::HrvFigures figures;
  // In this state the four figures stay null in spite of the 40 beats. The share is 3 excluded of
  // 40 + 3, 6.98 percent, written with one decimal as 7.0.
  figures.state = insight::HrvState::kTooManyArtifacts;
  figures.beats = 40;
  figures.excluded = 3;
  figures.excluded_percent = 100.0 * 3 / 43;
  snapshot.hrv = figures;
  EXPECT_EQ(sample_delta(snapshot).dump(),
            R"({"type":"sample","sample":{"bpm":72},"stale":true,"worn":false,)"
            R"("hrv":{"state":"too_many_artifacts","beats":40,"excluded_percent":7.0,)"
            R"("rmssd_ms":null,"sdnn_ms":null,"pnn50_percent":null,"mean_bpm":null},)"
            R"("energy_kj_session":12})");
}

TEST(SessionTexts, AreThePagesOwn) {
  // The last member tells whether the sensor was asked for by the user: true drops the words for
  // the last device from the search text. An empty name falls back to the id.
  const StartTarget remembered{"aa:bb", "HR A", false};
  const StartTarget requested{"HR A", "HR A", true};
  const StartTarget unnamed{"aa:bb", "", false};
  // Minutes are rounded up and kept at 1 or more: 59 min 1 s reads as 60, and 0 ms as 1.
  const std::pair<std::string, std::string> cases[] = {
      {auto_reconnect_text(3), "Auto reconnecting (3/12)"},
      {start_search_text(remembered, 1), "正在连接上次的设备「HR A」… (1/12)"},
      {start_search_text(requested, 12), "正在连接「HR A」… (12/12)"},
      {start_search_text(unnamed, 2), "正在连接上次的设备「aa:bb」… (2/12)"},
      {start_not_found_text(remembered),
       "没有找到「HR A」：请确认它已开启并在附近，然后点击“查找附近的蓝牙设备”"},
      {start_not_found_text(requested), start_not_found_text(remembered)},
      {keep_trying_text("HR A", 60min), "持续重连中：每 30 秒查找「HR A」（剩余 60 分钟）"},
      {keep_trying_text("HR A", 59min + 1s), "持续重连中：每 30 秒查找「HR A」（剩余 60 分钟）"},
      {keep_trying_text("HR A", 1ms), "持续重连中：每 30 秒查找「HR A」（剩余 1 分钟）"},
      {keep_trying_text("HR A", 0ms), "持续重连中：每 30 秒查找「HR A」（剩余 1 分钟）"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quellmora::session
