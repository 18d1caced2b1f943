/*
 * Feeds NoticeWatch hand-made snapshots with chosen times and compares the notices each update
 * returns. The watch remembers what it has told, so the updates of a test build on each other and
 * their order and spacing matter. The last test instead runs a whole session on the in-memory rig
 * and reads the notices its listener collected.
 */
#include "session/notices.hpp"

#include <gtest/gtest.h>

#include "session_rig.hpp"

using namespace quellmora;
using namespace quellmora::session;
using namespace std::chrono_literals;

namespace {

const Json kDevice = {{"id", "AA:BB"}, {"name", "HR A"}};

TimePoint at(Duration since_start) {
  return TimePoint{} + 1h + since_start;
}

Snapshot live(int bpm, const char* contact = "on") {
  Snapshot shown;
  shown.connection = {"Subscribed", "AA:BB", std::nullopt};
  shown.device = kDevice;
  shown.samples.push_back({{"bpm", bpm}, {"contact", contact}});
  return shown;
}

Snapshot lost(std::optional<ReconnectProgress> reconnection, std::string message = "") {
  Snapshot shown;
  shown.connection = {reconnection ? "Connecting" : "Disconnected", "AA:BB",
                      message.empty() ? std::nullopt : std::optional(message)};
  shown.device = kDevice;
  shown.reconnection = reconnection;
  return shown;
}

// The titles told, in order.
std::vector<std::string> titles(const Notices& notices) {
  std::vector<std::string> told;
  for (const auto& notice : notices) told.push_back(notice.title);
  return told;
}

using Titles = std::vector<std::string>;

}  // namespace

TEST(NoticeWatch, ARateAlertIsToldOnceAfterFiveSecondsWhateverTheWindowAndNeverWhileStale) {
  NoticeWatch watch({.high = {true, 180}, .low = {false, 40}});
  for (int second = 0; second < 5; ++second)
    EXPECT_EQ(titles(watch.update(live(185), at(std::chrono::seconds(second)))), Titles{});
  // The high rate began at 0 s, so this is the first update with five full seconds behind it. The
  // body quotes 186, the newest rate, not the 185 that began it.
  Notices told = watch.update(live(186), at(5s));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0],
            (Notice{kAlertNoticeId, "心率过高", "心率 186，已持续 5 秒高于 180", true, false}));
  EXPECT_EQ(titles(watch.update(live(190), at(6s))), Titles{});

  // Stale samples for 10 s, then contact off for 9 s: each outlasts the five seconds an alert
  // needs.
  NoticeWatch quiet({.high = {true, 180}, .low = {false, 40}});
  Snapshot stale = live(185);
  stale.stale = true;
  for (int second = 0; second <= 10; ++second)
    EXPECT_EQ(titles(quiet.update(stale, at(std::chrono::seconds(second)))), Titles{});
  for (int second = 11; second <= 20; ++second)
    EXPECT_EQ(titles(quiet.update(live(185, "off"), at(std::chrono::seconds(second)))), Titles{});
}

TEST(NoticeWatch, ALossTheAppWorksToUndoIsToldOnceAsIsItsReturnOrItsEnd) {
  struct Step {
    Snapshot shown;
    Titles told;
  };
  // The loss is told at the first progress, not at the bare disconnect before it, and further
  // attempts add nothing. A step's place in the list is also its second.
  const std::vector<Step> steps = {
      {live(70), {}},
      {lost(std::nullopt), {}},  // the link's "Disconnected" comes before the run
      {lost(ReconnectProgress{1}), {"传感器已断开"}},
      {lost(ReconnectProgress{2}), {}},
      {live(71), {"传感器已重新连接"}},
      {live(72), {}},
      {lost(std::nullopt), {}},
      {lost(ReconnectProgress{1}), {"传感器已断开"}},
      {lost(std::nullopt, kReconnectGaveUp), {"自动重连失败"}},
      {lost(std::nullopt, kReconnectGaveUp), {}},
      {live(70), {}},  // linked again by hand: its loss was already closed by the give-up
      {lost(std::nullopt, kManualDisconnect), {}},
  };
  NoticeWatch watch;
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(titles(watch.update(steps[i].shown, at(std::chrono::seconds(i)))), steps[i].told)
        << "step " << i;
}

TEST(NoticeWatch, TheBatteryIsToldOncePerSessionAndLeavesTheMainWindowToShowIt) {
  auto with_battery = [](int level) {
    Snapshot shown = live(70);
    shown.battery = Json{{"device_id", "AA:BB"}, {"level", level}};
    return shown;
  };
  // 15 is told and 20 is not; 10 stays quiet because this session was already told, and
  // new_session() lifts that.
  NoticeWatch watch;
  EXPECT_EQ(titles(watch.update(with_battery(20), at(0s))), Titles{});
  Notices told = watch.update(with_battery(15), at(1s));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].body, "「HR A」电量剩余 15%");
  EXPECT_TRUE(told[0].only_while_hidden);
  EXPECT_EQ(titles(watch.update(with_battery(10), at(2s))), Titles{});
  watch.new_session();
  EXPECT_EQ(titles(watch.update(with_battery(9), at(3s))), Titles{"传感器电量低"});
}

TEST(SessionNotices, TheSessionTellsALossItsReturnAndARateAlertOnce) {
  session::testing::Live rig;
  rig.go_live(rig.a);
  // Seven beats, a second apart, hold 190 above the rig's limit of 180 for longer than five
  // seconds.
  for (int second = 0; second <= 6; ++second) {
    rig.beat(rig.a, 190);
    rig.time->advance(1s);
  }
  EXPECT_EQ(titles(rig.notices), Titles{"心率过高"});
  rig.notices.clear();

  // lose_a connects to A once more before dropping it. The single title expected shows that this
  // repeated connect tells nothing.
  rig.lose_a();
  rig.time->advance(1s);
  EXPECT_EQ(titles(rig.notices), Titles{"传感器已断开"});
  rig.back(rig.a);
  rig.time->advance(session::testing::kAllQuickAttempts);
  ASSERT_TRUE(rig.live()) << rig.state().dump();
  EXPECT_EQ(titles(rig.notices), (Titles{"传感器已断开", "传感器已重新连接"}));
}
