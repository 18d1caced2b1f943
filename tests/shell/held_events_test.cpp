#include "platform/shell/held_events.hpp"

#include <gtest/gtest.h>

namespace quellmora::shell {
namespace {

using Clock = HeldEvents::Clock;
using std::chrono::seconds;
using Scripts = std::vector<std::string>;

const Clock::time_point kOpened{};

// A page that takes long to start (a busy machine) still gets everything sent before it listened,
// whatever else was sent meanwhile.
TEST(HeldEvents, WaitForAPageThatStartsLate) {
  HeldEvents held;
  held.hold("ble://error", "error", kOpened + seconds(1));
  held.hold("outputs://status", "status", kOpened + seconds(40));
  held.hold("ble://error", "error again", kOpened + seconds(50));
  EXPECT_EQ(held.listen("ble://error", kOpened + seconds(60)), (Scripts{"error", "error again"}));
  EXPECT_EQ(held.listen("outputs://status", kOpened + seconds(60)), Scripts{"status"});
  EXPECT_EQ(held.listen("ble://error", kOpened + seconds(60)), Scripts{});  // delivered once
}

// Once the page has been listening for a while, an event it never listened to is stale: neither
// it nor anything held before it reaches a listener that subscribes later.
TEST(HeldEvents, DropWhatAStartedPageNeverListenedTo) {
  HeldEvents held;
  held.hold("floating://settings", "old", kOpened);
  EXPECT_EQ(held.listen("ble://heart-rate", kOpened + seconds(2)), Scripts{});
  held.hold("floating://settings", "still starting", kOpened + seconds(11));
  EXPECT_EQ(held.listen("floating://settings", kOpened + seconds(11)),
            (Scripts{"old", "still starting"}));

  held.hold("ble://error", "stale", kOpened + seconds(12));
  held.hold("tray://visibility", "late", kOpened + seconds(12));
  EXPECT_EQ(held.listen("ble://error", kOpened + seconds(13)), Scripts{});
  EXPECT_EQ(held.listen("tray://visibility", kOpened + seconds(13)), Scripts{});
}

// A reloaded document starts again: events sent during its load wait for its own listeners.
TEST(HeldEvents, ANewDocumentStartsAgain) {
  HeldEvents held;
  held.listen("ble://heart-rate", kOpened);
  held.page_restarted();
  held.hold("ble://error", "after the reload", kOpened + seconds(30));
  EXPECT_EQ(held.listen("ble://error", kOpened + seconds(45)), Scripts{"after the reload"});
}

// A stream while the page starts keeps its latest deliveries and pushes out no other event.
TEST(HeldEvents, ABusyEventKeepsItsLatestAndSparesTheOthers) {
  HeldEvents held;
  held.hold("ble://error", "error", kOpened);
  for (int i = 0; i < 100; ++i) held.hold("ble://heart-rate", std::to_string(i), kOpened);
  auto samples = held.listen("ble://heart-rate", kOpened);
  ASSERT_EQ(samples.size(), HeldEvents::kMostPerEvent);
  EXPECT_EQ(samples.front(), std::to_string(100 - HeldEvents::kMostPerEvent));
  EXPECT_EQ(samples.back(), "99");
  EXPECT_EQ(held.listen("ble://error", kOpened), Scripts{"error"});
}

}  // namespace
}  // namespace quellmora::shell
