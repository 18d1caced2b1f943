/*
 * Exercises the heart rate tray item against a test shell that records states, events, window
 * operations and quit calls instead of touching a desktop. Each fixture test starts with a newly
 * created idle item; readings, visibility changes and menu clicks then go in through free
 * functions that take the shell. The tests read the outcome back from that same shell, which is
 * the only state they share with the code under test. Failures planted on the item or the window
 * show where an error ends the work and where the remaining steps still run.
 */
#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include "events/event_names.hpp"
#include "platform/shell/test/test_shell.hpp"
#include "shell/app_config.hpp"

namespace quellmora::app {
namespace {

using shell::test::Failures;
using shell::test::TestShell;

class TrayTest : public testing::Test {
 protected:
  // If creation fails, the fatal assertion keeps the test body from running against a missing
  // item.
  void SetUp() override { ASSERT_TRUE(create_heart_rate_tray(shell_)); }
  // Looks the item up again on each call, so a test sees what the shell holds at that moment.
  std::shared_ptr<shell::test::TestStatusItem> item() {
    return shell_.test_status_item(kHeartRateTrayId);
  }
  std::vector<shell::test::EmittedEvent> visibility_events() {
    return shell_.events_named(events::kTrayVisibility);
  }
  TestShell shell_;
};

// Compares with literal ids and texts, which pins the menu's order and wording apart from the
// constants used for clicking.
TEST_F(TrayTest, CreatedIdleAndVisibleWithItsThreeEntriesInOrder) {
  ASSERT_NE(item(), nullptr);
  auto state = item()->state();
  EXPECT_EQ(state.title, "♥ --");
  EXPECT_EQ(state.tooltip, "未连接心率设备");
  EXPECT_TRUE(state.visible);
  ASSERT_EQ(state.menu.size(), 3u);
  EXPECT_EQ(state.menu[0].id, "tray-show-main");
  EXPECT_EQ(state.menu[0].text, "显示主界面");
  EXPECT_EQ(state.menu[1].id, "tray-hide-heart-rate");
  EXPECT_EQ(state.menu[1].text, "关闭菜单栏显示");
  EXPECT_EQ(state.menu[2].id, "tray-quit");
  EXPECT_EQ(state.menu[2].text, "退出");
}

TEST_F(TrayTest, QuitEntryEndsTheApplicationAndNothingElse) {
  handle_menu_click(shell_, kTrayQuitId);
  EXPECT_EQ(shell_.quit_calls(), 1);
  EXPECT_TRUE(item()->state().visible);
  // Quitting sends the pages nothing, not even a visibility change, and leaves the item showing.
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(TrayTest, WritesTheNumberInFullAndReturnsToIdle) {
  // Covers one to five digits and both ends of the 16-bit range: 65535 must appear without being
  // shortened or capped, and 0 must not turn into the idle dashes.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {72, "72"}, {255, "255"}, {65535, "65535"}};
  for (const auto& [bpm, text] : cases) {
    update_heart_rate_tray_bpm(shell_, bpm);
    EXPECT_EQ(item()->state().title, std::string("♥ ") + text);
    EXPECT_EQ(item()->state().tooltip, std::string("心率 ") + text + " bpm");
  }
  update_heart_rate_tray_idle(shell_);
  EXPECT_EQ(item()->state().title, "♥ --");
  EXPECT_EQ(item()->state().tooltip, "未连接心率设备");
}

TEST_F(TrayTest, AFailedTitleChangeStillChangesTheTooltip) {
  // Makes only the title call fail. The tooltip must still move to 90, so an error on the first
  // can't end the update early.
  item()->set_failures(Failures{{{"set_title", "gone"}}});
  update_heart_rate_tray_bpm(shell_, 90);
  EXPECT_EQ(item()->state().title, "♥ --");
  EXPECT_EQ(item()->state().tooltip, "心率 90 bpm");
}

TEST_F(TrayTest, AHiddenItemKeepsTakingValues) {
  ASSERT_TRUE(set_heart_rate_tray_visibility(shell_, false));
  update_heart_rate_tray_bpm(shell_, 120);
  EXPECT_EQ(item()->state().title, "♥ 120");
  update_heart_rate_tray_idle(shell_);
  EXPECT_EQ(item()->state().title, "♥ --");
  EXPECT_FALSE(item()->state().visible);
}

// Without the fixture no item is ever created. Readings are then dropped quietly, since they keep
// coming whether or not anyone shows them, while the visibility command has a caller to answer and
// returns an error.
TEST(TrayWithoutItem, UpdatesDoNothingAndVisibilityFails) {
  TestShell shell;
  update_heart_rate_tray_bpm(shell, 72);
  update_heart_rate_tray_idle(shell);
  EXPECT_EQ(shell.find_status_item(kHeartRateTrayId), nullptr);
  auto result = set_heart_rate_tray_visible(shell, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "未找到菜单栏心率显示");
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(TrayTest, VisibilityCommandRepliesTheValueAndEmitsEveryTime) {
  // Asking for true twice checks that the reply and the event don't depend on the value having
  // changed.
  for (bool visible : {false, true, true}) {
    auto result = set_heart_rate_tray_visible(shell_, visible);
    // Success is separate from the value: when false is requested, the result still counts as true
    // here because it holds a value.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, visible);
    EXPECT_EQ(item()->state().visible, visible);
  }
  auto events = visibility_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload, false);
  EXPECT_EQ(events[1].payload, true);
  EXPECT_EQ(events[2].payload, true);
}

TEST_F(TrayTest, AFailedVisibilityChangeReportsItsCauseWithoutAnEvent) {
  item()->set_failures(Failures{{{"set_visible", "no panel"}}});
  auto result = set_heart_rate_tray_visible(shell_, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "设置菜单栏显示失败: no panel");
  // No event may follow a failed change, or the pages would believe the item was hidden while it
  // is still visible.
  EXPECT_TRUE(visibility_events().empty());
}

// The menu entry has the same effect as the command with false: the item is hidden and exactly one
// event carries the new value.
TEST_F(TrayTest, HideEntryHidesTheItemAndTellsThePages) {
  handle_menu_click(shell_, kTrayHideHeartRateId);
  EXPECT_FALSE(item()->state().visible);
  auto events = visibility_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, false);
}

// The operations a window recorded after the first `skip` ones.
std::vector<std::string> operations_after(const shell::test::TestWindow& window, std::size_t skip) {
  // Copied into a local first, because the range below needs both ends from one vector. A `skip`
  // beyond its size would be out of range.
  auto operations = window.state().operations;
  return {operations.begin() + static_cast<std::ptrdiff_t>(skip), operations.end()};
}

TEST_F(TrayTest, ShowMainEntryShowsRestoresAndFocusesInOrderDespiteFailures) {
  ASSERT_TRUE(shell_.create_window(main_window_options("")));
  auto main = shell_.test_window(kMainWindowLabel);
  // Marks the end of what creating the window recorded, so the comparison sees the click's
  // operations alone.
  auto before = main->state().operations.size();
  handle_menu_click(shell_, kTrayShowMainId);
  EXPECT_EQ(operations_after(*main, before),
            (std::vector<std::string>{"show", "unminimize", "focus"}));

  before = main->state().operations.size();
  // Show and unminimize now fail and record nothing. Focus still appearing means each step is
  // tried whatever became of the one before.
  main->set_failures(Failures{{{"show", "busy"}, {"unminimize", "busy"}}});
  handle_menu_click(shell_, kTrayShowMainId);
  EXPECT_EQ(operations_after(*main, before), (std::vector<std::string>{"focus"}));
}

// Closing the main window only hides it, so the entry can show the same window again, with its
// focus.
TEST_F(TrayTest, ShowMainEntryBringsBackTheClosedMainWindow) {
  ASSERT_TRUE(shell_.create_window(main_window_options("")));
  shell_.close_window(kMainWindowLabel);
  auto main = shell_.test_window(kMainWindowLabel);
  ASSERT_NE(main, nullptr) << "closing hides the main window";
  EXPECT_FALSE(main->state().visible);
  handle_menu_click(shell_, kTrayShowMainId);
  EXPECT_TRUE(main->state().visible);
  EXPECT_TRUE(main->state().focused);
}

// Near misses of real ids must do nothing: one has extra text, one is in capitals and one ends in
// a space. The show entry finds no window here and doesn't make one.
TEST_F(TrayTest, UnknownEntriesAndAMissingMainWindowDoNothing) {
  handle_menu_click(shell_, kTrayShowMainId);
  EXPECT_EQ(shell_.find_window(kMainWindowLabel), nullptr);
  handle_menu_click(shell_, "tray-hide-heart-rate-extra");
  handle_menu_click(shell_, "TRAY-HIDE-HEART-RATE");
  handle_menu_click(shell_, "tray-quit ");
  EXPECT_TRUE(item()->state().visible);
  EXPECT_TRUE(shell_.events().empty());
  EXPECT_EQ(shell_.quit_calls(), 0);
}

}  // namespace
}  // namespace quellmora::app
