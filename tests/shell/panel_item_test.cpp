/*
 * Drives the heart rate panel item through a test shell and checks what a user and the pages would
 * notice: title, tooltip, visibility, menu, emitted events, window operations and quit calls. The
 * fixture creates the item on a fresh shell before each of its tests, and the case without an item
 * builds its own shell instead. Calls go in through the update, visibility and menu click
 * functions, and results are read back from the state the test shell recorded. Injected failures
 * show which steps carry on after an error and which ones stop and report it.
 */
#include "shell/panel_item.hpp"

#include <gtest/gtest.h>

#include "events/event_names.hpp"
#include "platform/shell/test/test_shell.hpp"
#include "shell/app_config.hpp"

namespace quellmora::shell {
namespace {

using shell::test::Failures;
using shell::test::TestShell;

class PanelItemTest : public testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so the tests can use item()
  // without checking it for null.
  void SetUp() override { ASSERT_TRUE(create_heart_rate_panel_item(shell_)); }
  std::shared_ptr<shell::test::TestPanelItem> item() {
    return shell_.test_panel_item(kHeartRatePanelItemId);
  }
  std::vector<shell::test::EmittedEvent> visibility_events() {
    return shell_.events_named(events::kTrayVisibility);
  }
  TestShell shell_;
};

// The ids and texts are spelled out rather than taken from the constants, so changing a constant
// by accident fails here.
TEST_F(PanelItemTest, CreatedIdleAndVisibleWithItsThreeEntriesInOrder) {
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

TEST_F(PanelItemTest, QuitEntryEndsTheApplicationAndNothingElse) {
  handle_menu_click(shell_, kQuitMenuId);
  EXPECT_EQ(shell_.quit_calls(), 1);
  EXPECT_TRUE(item()->state().visible);
  EXPECT_TRUE(shell_.events().empty());
}

// The values run from 0 to the largest 16-bit number. 0 is written as a number and isn't taken for
// idle, which has its own title and tooltip.
TEST_F(PanelItemTest, WritesTheNumberInFullAndReturnsToIdle) {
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

// Title and tooltip are set independently: the title keeps its idle text while the tooltip already
// shows 90.
TEST_F(PanelItemTest, AFailedTitleChangeStillChangesTheTooltip) {
  item()->set_failures(Failures{{{"set_title", "gone"}}});
  update_heart_rate_tray_bpm(shell_, 90);
  EXPECT_EQ(item()->state().title, "♥ --");
  EXPECT_EQ(item()->state().tooltip, "心率 90 bpm");
}

TEST_F(PanelItemTest, AHiddenItemKeepsTakingValues) {
  ASSERT_TRUE(set_heart_rate_tray_visibility(shell_, false));
  update_heart_rate_tray_bpm(shell_, 120);
  EXPECT_EQ(item()->state().title, "♥ 120");
  update_heart_rate_tray_idle(shell_);
  EXPECT_EQ(item()->state().title, "♥ --");
  EXPECT_FALSE(item()->state().visible);
}

// Plain TEST rather than TEST_F, because the fixture would create the item that has to be absent
// here.
TEST(PanelItemMissing, UpdatesDoNothingAndVisibilityFails) {
  TestShell shell;
  update_heart_rate_tray_bpm(shell, 72);
  update_heart_rate_tray_idle(shell);
  EXPECT_EQ(shell.find_panel_item(kHeartRatePanelItemId), nullptr);
  auto result = set_heart_rate_tray_visibility(shell, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "未找到菜单栏心率显示");
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(PanelItemTest, VisibilityCommandRepliesTheValueAndEmitsEveryTime) {
  // The second true changes nothing on the item but must still emit, hence three events for two
  // actual changes.
  for (bool visible : {false, true, true}) {
    auto result = set_heart_rate_tray_visibility(shell_, visible);
    // Tests whether the call succeeded, not the value it holds: a successful false passes here and
    // is compared on the next line.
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

// The event is sent only once the change has worked; otherwise pages would show a state the item
// never reached. The shell's own cause is appended to the message.
TEST_F(PanelItemTest, AFailedVisibilityChangeReportsItsCauseWithoutAnEvent) {
  item()->set_failures(Failures{{{"set_visible", "no panel"}}});
  auto result = set_heart_rate_tray_visibility(shell_, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "设置菜单栏显示失败: no panel");
  EXPECT_TRUE(visibility_events().empty());
}

TEST_F(PanelItemTest, HideEntryHidesTheItemAndTellsThePages) {
  handle_menu_click(shell_, kHideHeartRateMenuId);
  EXPECT_FALSE(item()->state().visible);
  auto events = visibility_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, false);
}

// The operations a window recorded after the first `skip` ones.
std::vector<std::string> operations_after(const shell::test::TestWindow& window, std::size_t skip) {
  // A local copy, so that both iterators below belong to the same vector. `skip` must not exceed
  // its size.
  auto operations = window.state().operations;
  return {operations.begin() + static_cast<std::ptrdiff_t>(skip), operations.end()};
}

TEST_F(PanelItemTest, ShowMainEntryShowsRestoresAndFocusesInOrderDespiteFailures) {
  ASSERT_TRUE(shell_.create_window(main_window_options("")));
  auto main = shell_.test_window(kMainWindowLabel);
  // Creating the window may record operations of its own, so only those after this count are
  // compared.
  auto before = main->state().operations.size();
  handle_menu_click(shell_, kShowMainMenuId);
  EXPECT_EQ(operations_after(*main, before),
            (std::vector<std::string>{"show", "unminimize", "focus"}));

  before = main->state().operations.size();
  main->set_failures(Failures{{{"show", "busy"}, {"unminimize", "busy"}}});
  handle_menu_click(shell_, kShowMainMenuId);
  // Failed operations leave no record, so focus alone shows that the click went on past both
  // errors.
  EXPECT_EQ(operations_after(*main, before), (std::vector<std::string>{"focus"}));
}

TEST_F(PanelItemTest, ShowMainEntryBringsBackTheClosedMainWindow) {
  ASSERT_TRUE(shell_.create_window(main_window_options("")));
  shell_.close_window(kMainWindowLabel);
  // Fetched after the close and kept across the click, so the checks below prove that this same
  // window came back rather than a new one.
  auto main = shell_.test_window(kMainWindowLabel);
  ASSERT_NE(main, nullptr) << "closing hides the main window";
  EXPECT_FALSE(main->state().visible);
  handle_menu_click(shell_, kShowMainMenuId);
  EXPECT_TRUE(main->state().visible);
  EXPECT_TRUE(main->state().focused);
}

// Ids are compared whole and exactly: a longer id, another case or a trailing space matches no
// entry. With no main window, the show entry doesn't create one.
TEST_F(PanelItemTest, UnknownEntriesAndAMissingMainWindowDoNothing) {
  handle_menu_click(shell_, kShowMainMenuId);
  EXPECT_EQ(shell_.find_window(kMainWindowLabel), nullptr);
  handle_menu_click(shell_, "tray-hide-heart-rate-extra");
  handle_menu_click(shell_, "TRAY-HIDE-HEART-RATE");
  handle_menu_click(shell_, "tray-quit ");
  EXPECT_TRUE(item()->state().visible);
  EXPECT_TRUE(shell_.events().empty());
  EXPECT_EQ(shell_.quit_calls(), 0);
}

}  // namespace
}  // namespace quellmora::shell
