/*
 * Pins how the heart rate overlay and its settings editor are created, placed, shown and hidden,
 * using a test shell that records window operations, scripts and events. The overlay is placed
 * from the main window's geometry and the editor from the overlay's: 12 logical pixels to the
 * right, or to the left when the right side has no room. Showing a missing window creates it;
 * hiding a missing one succeeds. Replies carry the new visibility or an error text. Overlay
 * changes are also sent as events, the editor's are not.
 */
#include "shell/floating_windows.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "events/event_names.hpp"
#include "platform/shell/test/test_shell.hpp"
#include "shell/app_config.hpp"

namespace quellmora::shell {
namespace {

using shell::LogicalPoint;
using shell::Monitor;
using shell::PageLoad;
using shell::test::Failures;
using shell::test::TestShell;
using shell::test::TestWindow;
using Lines = std::vector<std::string>;

// At scale 1 physical and logical pixels are the same numbers, so most positions below can be
// worked out directly.
constexpr Monitor kFullHd{{0, 0}, {1920, 1080}, 1};
constexpr const char* kOverlayUrl = "app://localhost/index.html?view=floating";
constexpr const char* kEditorUrl = "app://localhost/index.html?view=floating-settings";

// Standard error of one block of calls, split into lines.
class StderrLines {
 public:
  // GoogleTest allows one capture of standard error at a time, so take() must end this one before
  // another object is made.
  StderrLines() { testing::internal::CaptureStderr(); }
  Lines take() {
    std::istringstream text(testing::internal::GetCapturedStderr());
    Lines lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
};

Lines operations_after(const TestWindow& window, std::size_t skip) {
  // One copy serves both iterators. `skip` must not exceed the number of recorded operations; the
  // callers pass a count taken earlier from the same window.
  auto operations = window.state().operations;
  return {operations.begin() + static_cast<std::ptrdiff_t>(skip), operations.end()};
}

class FloatingWindowsTest : public testing::Test {
 protected:
  // The main window at (100, 100), 680 wide, on a 1920 by 1080 monitor.
  void SetUp() override {
    ASSERT_TRUE(shell_.create_window(main_window_options("")));
    main()->set_geometry({100, 100}, {680, 790}, 1, kFullHd);
  }
  // Looked up by label on each call, since a window may be created or closed between calls; a
  // closed one gives null.
  std::shared_ptr<TestWindow> main() { return shell_.test_window(kMainWindowLabel); }
  std::shared_ptr<TestWindow> overlay() { return shell_.test_window(kFloatingWindowLabel); }
  std::shared_ptr<TestWindow> editor() { return shell_.test_window(kFloatingSettingsWindowLabel); }
  std::vector<shell::test::EmittedEvent> visibility_events() {
    return shell_.events_named(events::kFloatingVisibility);
  }
  // Creates the overlay hidden and gives it the geometry the placement gave it.
  void create_overlay_at(LogicalPoint place) {
    ASSERT_TRUE(create_floating_window(shell_, false));
    // The casts keep the numbers because at scale 1 these logical positions are whole physical
    // pixels. The size is the overlay's 190 by 104, whose width decides where the editor goes.
    overlay()->set_geometry(
        {static_cast<std::int32_t>(place.x), static_cast<std::int32_t>(place.y)}, {190, 104}, 1,
        kFullHd);
  }
  TestShell shell_;
};

TEST_F(FloatingWindowsTest, BothWindowsAreFramelessTransparentTopmostAndFixedInSize) {
  ASSERT_TRUE(create_floating_window(shell_, false));
  ASSERT_TRUE(create_floating_settings_window(shell_, true));
  // `created_visible` is what the creation options said, `visible` the state after the call; the
  // editor differs in the two.
  struct Expected {
    std::shared_ptr<TestWindow> window;
    const char* title;
    const char* url;
    double width, height, min_width, min_height;
    bool created_visible, visible;
  };
  // The editor is created hidden and then shown, so that it appears once its page has loaded.
  const Expected expected[] = {
      {overlay(), "心率", kOverlayUrl, 190, 104, 150, 86, false, false},
      {editor(), "悬浮窗设置", kEditorUrl, 460, 600, 420, 560, false, true},
  };
  for (const auto& e : expected) {
    ASSERT_NE(e.window, nullptr);
    const auto& o = e.window->options();
    SCOPED_TRACE(o.label);
    EXPECT_EQ(o.title, e.title);
    EXPECT_EQ(o.url, e.url);
    EXPECT_EQ(o.width, e.width);
    EXPECT_EQ(o.height, e.height);
    EXPECT_EQ(o.min_width, e.min_width);
    EXPECT_EQ(o.min_height, e.min_height);
    EXPECT_FALSE(o.resizable);
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.transparent);
    EXPECT_FALSE(o.shadow);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_TRUE(o.skip_taskbar);
    EXPECT_EQ(o.visible, e.created_visible);
    EXPECT_EQ(e.window->state().visible, e.visible);
    EXPECT_TRUE(o.on_page_load);
  }
  EXPECT_NE(overlay()->options().start_script.find("window.__HEART_RATE_FLOATING_WINDOW__ = true"),
            std::string::npos);
  // The overlay alone carries the start flag and a navigation handler; the editor has neither.
  EXPECT_TRUE(overlay()->options().on_navigation);
  EXPECT_TRUE(editor()->options().start_script.empty());
  EXPECT_FALSE(editor()->options().on_navigation);
}

TEST_F(FloatingWindowsTest, CreatingTheOverlayTracesItAndPlacesItBesideTheMainWindow) {
  StderrLines stderr_lines;
  ASSERT_TRUE(create_floating_window(shell_, false));
  EXPECT_EQ(stderr_lines.take(), (Lines{std::string("[floating-window] creating with url: App(") +
                                            kOverlayUrl + "), visible: false",
                                        std::string("[floating-window] built url: ") + kOverlayUrl,
                                        "[floating-window] built visible: false"}));
  // The main window's right edge is 100 + 680 = 780, and the gap of 12 gives 792; the top edges
  // line up. The overlay ends at 982, well within 1920.
  EXPECT_EQ(overlay()->state().position, (LogicalPoint{792, 100}));
  EXPECT_FALSE(overlay()->state().visible);
}

TEST_F(FloatingWindowsTest, CreatingAWindowThatExistsChangesNothing) {
  ASSERT_TRUE(create_floating_window(shell_, false));
  ASSERT_TRUE(create_floating_settings_window(shell_, false));
  const auto overlay_operations = overlay()->state().operations.size();
  const auto editor_operations = editor()->state().operations.size();
  // With the main window moved, a second placement would give 300 + 680 + 12 = 992 and so show
  // itself below.
  main()->set_geometry({300, 300}, {680, 790}, 1, kFullHd);

  StderrLines stderr_lines;
  // Asking for a visible window does not show one that exists: creation ends at the skip.
  ASSERT_TRUE(create_floating_window(shell_, true));
  ASSERT_TRUE(create_floating_settings_window(shell_, true));
  EXPECT_EQ(stderr_lines.take(), (Lines{"[floating-window] create skipped: already exists",
                                        "[floating-settings] create skipped: already exists"}));
  EXPECT_EQ(overlay()->state().operations.size(), overlay_operations);
  EXPECT_EQ(editor()->state().operations.size(), editor_operations);
  EXPECT_FALSE(overlay()->state().visible);
  EXPECT_EQ(overlay()->state().position, (LogicalPoint{792, 100}));
}

TEST_F(FloatingWindowsTest, CreationFailuresCarryTheirCause) {
  shell_.fail_creation(kFloatingWindowLabel, "no display");
  shell_.fail_creation(kFloatingSettingsWindowLabel, "no display");
  auto overlay_result = create_floating_window(shell_, false);
  auto editor_result = create_floating_settings_window(shell_, false);
  ASSERT_FALSE(overlay_result);
  ASSERT_FALSE(editor_result);
  EXPECT_EQ(overlay_result.error(), "创建悬浮窗失败: no display");
  EXPECT_EQ(editor_result.error(), "创建悬浮窗设置失败: no display");
}

TEST_F(FloatingWindowsTest, OverlayStaysPutWhenTheMainWindowCannotBeMeasured) {
  struct Case {
    const char* name;
    std::function<void(TestShell&)> arrange;
  };
  const Case cases[] = {
      {"no main window", [](TestShell& s) { s.remove_window(kMainWindowLabel); }},
      {"on no monitor",
       [](TestShell& s) {
         s.test_window(kMainWindowLabel)->set_geometry({100, 100}, {680, 790}, 1, std::nullopt);
       }},
      {"position query fails",
       [](TestShell& s) {
         s.test_window(kMainWindowLabel)->set_failures(Failures{{{"outer_position", "x"}}});
       }},
      {"monitor query fails",
       [](TestShell& s) {
         s.test_window(kMainWindowLabel)->set_failures(Failures{{{"current_monitor", "x"}}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh shell for each case, as an armed failure or a removed main window would carry over
    // into the next.
    TestShell shell;
    ASSERT_TRUE(shell.create_window(main_window_options("")));
    shell.test_window(kMainWindowLabel)->set_geometry({100, 100}, {680, 790}, 1, kFullHd);
    c.arrange(shell);
    // Creation must succeed without a place; the overlay is then left with no position, so the
    // platform chooses one.
    ASSERT_TRUE(create_floating_window(shell, false));
    EXPECT_EQ(shell.test_window(kFloatingWindowLabel)->state().position, std::nullopt);
    // The overlay was given no geometry in these cases, and no place for the editor comes out
    // either.
    EXPECT_EQ(floating_settings_position(shell), std::nullopt);
  }
}

TEST_F(FloatingWindowsTest, OverlayHandlersTraceLoadsCheckTheFlagAndAllowNavigation) {
  ASSERT_TRUE(create_floating_window(shell_, false));
  const auto& options = overlay()->options();
  StderrLines stderr_lines;
  options.on_page_load(PageLoad::kStarted, kOverlayUrl);
  // A started load has no finished page to question, so the check script must wait for kFinished.
  EXPECT_TRUE(overlay()->state().scripts.empty());
  options.on_page_load(PageLoad::kFinished, kOverlayUrl);
  EXPECT_TRUE(options.on_navigation("https://example.com/elsewhere"));
  EXPECT_EQ(stderr_lines.take(),
            (Lines{std::string("[floating-window] page load started: ") + kOverlayUrl,
                   std::string("[floating-window] page load finished: ") + kOverlayUrl,
                   "[floating-window] navigating: https://example.com/elsewhere"}));
  auto scripts = overlay()->state().scripts;
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("'[floating-window] finished url'"), std::string::npos);
  EXPECT_NE(scripts[0].find("window.__HEART_RATE_FLOATING_WINDOW__"), std::string::npos);

  // A page check that cannot run is no error.
  overlay()->set_failures(Failures{{{"evaluate_script", "page gone"}}});
  // The handler has no result to inspect; the test passes as long as the failed script does not
  // escape as an exception or crash.
  options.on_page_load(PageLoad::kFinished, kOverlayUrl);
}

TEST_F(FloatingWindowsTest, EditorHandlerOnlyTracesLoads) {
  ASSERT_TRUE(create_floating_settings_window(shell_, false));
  StderrLines stderr_lines;
  editor()->options().on_page_load(PageLoad::kStarted, kEditorUrl);
  editor()->options().on_page_load(PageLoad::kFinished, kEditorUrl);
  EXPECT_EQ(stderr_lines.take(),
            (Lines{std::string("[floating-settings] page load started: ") + kEditorUrl,
                   std::string("[floating-settings] page load finished: ") + kEditorUrl}));
  EXPECT_TRUE(editor()->state().scripts.empty());
}

TEST_F(FloatingWindowsTest, ShowingAMissingOverlayCreatesItShownAndPlaced) {
  StderrLines stderr_lines;
  auto result = set_floating_window_visible(shell_, true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  auto lines = stderr_lines.take();
  // Guards the two indexed reads below; trace lines from the build itself may follow them.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[floating-window] set visible: true");
  EXPECT_EQ(lines[1], std::string("[floating-window] creating with url: App(") + kOverlayUrl +
                          "), visible: true");
  EXPECT_TRUE(overlay()->state().visible);
  EXPECT_EQ(overlay()->state().position, (LogicalPoint{792, 100}));
  // Creating and showing in one go must still count as one change: one event, not two.
  ASSERT_EQ(visibility_events().size(), 1u);
  EXPECT_EQ(visibility_events()[0].payload, true);
}

TEST_F(FloatingWindowsTest, ShowingTheOverlayTwicePlacesShowsAndTellsBothTimes) {
  ASSERT_TRUE(create_floating_window(shell_, false));
  for (LogicalPoint main_at : {LogicalPoint{100, 100}, LogicalPoint{1200, 300}}) {
    main()->set_geometry(
        {static_cast<std::int32_t>(main_at.x), static_cast<std::int32_t>(main_at.y)}, {680, 790}, 1,
        kFullHd);
    // Counted again on each pass, so that the list below holds this call's operations alone.
    const auto before = overlay()->state().operations.size();
    StderrLines stderr_lines;
    ASSERT_TRUE(set_floating_window_visible(shell_, true));
    EXPECT_EQ(stderr_lines.take(),
              (Lines{"[floating-window] set visible: true",
                     std::string("[floating-window] existing url: ") + kOverlayUrl}));
    // The move comes before the show, so the window does not appear in its old place and then
    // jump.
    EXPECT_EQ(operations_after(*overlay(), before),
              (Lines{"move", "show", "unminimize", "always_on_top", "focus"}));
  }
  // The second time the main window sits too far right: the overlay goes to its left.
  EXPECT_EQ(overlay()->state().position, (LogicalPoint{998, 300}));
  EXPECT_TRUE(overlay()->state().visible);
  EXPECT_TRUE(overlay()->state().always_on_top);
  // The second event comes although the overlay was already visible.
  EXPECT_EQ(visibility_events().size(), 2u);
}

TEST_F(FloatingWindowsTest, ShowingTheOverlayIgnoresFailuresAfterItIsShown) {
  ASSERT_TRUE(create_floating_window(shell_, false));
  // `show` is not among them: it is the one step here whose failure would fail the command.
  overlay()->set_failures(Failures{{{"url", "page gone"},
                                    {"move", "x"},
                                    {"unminimize", "x"},
                                    {"always_on_top", "x"},
                                    {"focus", "x"}}});
  StderrLines stderr_lines;
  auto result = set_floating_window_visible(shell_, true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(stderr_lines.take(),
            (Lines{"[floating-window] set visible: true",
                   "[floating-window] failed to read existing url: page gone"}));
  EXPECT_TRUE(overlay()->state().visible);
  EXPECT_EQ(visibility_events().size(), 1u);
}

TEST_F(FloatingWindowsTest, HidingTheOverlayTellsThePagesEvenWhenItIsGone) {
  ASSERT_TRUE(set_floating_window_visible(shell_, true));
  auto hidden = set_floating_window_visible(shell_, false);
  ASSERT_TRUE(hidden);
  // The reply is the new visibility, so false here means hidden, not failed.
  EXPECT_FALSE(*hidden);
  EXPECT_FALSE(overlay()->state().visible);

  shell_.close_window(kFloatingWindowLabel);
  // Hiding does not create a missing overlay, yet it succeeds and sends its event, so pages that
  // track visibility end up with false.
  auto gone = set_floating_window_visible(shell_, false);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  EXPECT_EQ(overlay(), nullptr);

  auto events = visibility_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload, false);
  EXPECT_EQ(events[2].payload, false);
}

TEST_F(FloatingWindowsTest, OverlayCommandFailuresReplyTheirTextAndSendNoEvent) {
  struct Case {
    const char* name;
    bool visible;
    std::function<void()> arrange;
    const char* error;
  };
  // An armed creation failure is spent by one attempt: the first case uses it up, so the next two
  // can create the same window.
  const Case cases[] = {
      {"creation fails", true, [this] { shell_.fail_creation(kFloatingWindowLabel, "no display"); },
       "创建悬浮窗失败: no display"},
      {"show fails", true,
       [this] {
         ASSERT_TRUE(create_floating_window(shell_, false));
         overlay()->set_failures(Failures{{{"show", "unmapped"}}});
       },
       "显示悬浮窗失败: unmapped"},
      {"hide fails", false,
       [this] {
         ASSERT_TRUE(create_floating_window(shell_, true));
         overlay()->set_failures(Failures{{{"hide", "unmapped"}}});
       },
       "隐藏悬浮窗失败: unmapped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case arranges its own overlay; one left from the case before would make the creation be
    // skipped.
    shell_.close_window(kFloatingWindowLabel);
    c.arrange();
    // The arranging may send events of its own, so the list is emptied just before the command
    // under test.
    shell_.clear_events();
    auto result = set_floating_window_visible(shell_, c.visible);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(visibility_events().empty());
  }
}

TEST_F(FloatingWindowsTest, TheEditorIsCreatedWhenFirstShownBesideTheOverlay) {
  create_overlay_at({792, 100});
  StderrLines stderr_lines;
  auto hidden = set_floating_settings_window_visible(shell_, false);
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_FALSE(*hidden);
  EXPECT_EQ(editor(), nullptr) << "hiding an editor never shown creates nothing";

  auto shown = set_floating_settings_window_visible(shell_, true);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(*shown);
  // The editor is built hidden, then placed and shown, and the closing trace line comes after
  // that, hence false first and true last.
  EXPECT_EQ(stderr_lines.take(), (Lines{"[floating-settings] set visible: false",
                                        "[floating-settings] set visible: true",
                                        std::string("[floating-settings] creating with url: App(") +
                                            kEditorUrl + "), visible: false",
                                        "[floating-settings] built visible: true"}));
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(editor()->state().operations,
            (Lines{"move", "show", "unminimize", "always_on_top", "focus"}));
  // 792 + 190 + 12 = 994; the editor's 460 end at 1454, inside the monitor.
  EXPECT_EQ(editor()->state().position, (LogicalPoint{994, 100}));
  // Nothing is sent for the editor, whereas showing the overlay would send a visibility event.
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(FloatingWindowsTest, EditorWithoutAnOverlayGetsThePlatformsPlace) {
  ASSERT_TRUE(set_floating_settings_window_visible(shell_, true));
  EXPECT_EQ(editor()->options().position, std::nullopt);
  EXPECT_TRUE(editor()->state().visible);
}

TEST_F(FloatingWindowsTest, ShowingTheEditorPlacesItLeftOfAnOverlayAtTheRightEdge) {
  create_overlay_at({1722, 100});
  ASSERT_TRUE(create_floating_settings_window(shell_, false));
  const auto before = editor()->state().operations.size();
  auto result = set_floating_settings_window_visible(shell_, true);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  EXPECT_EQ(operations_after(*editor(), before),
            (Lines{"move", "show", "unminimize", "always_on_top", "focus"}));
  // The overlay ends at 1722 + 190 = 1912, so the right side would start at 1924, off the monitor;
  // on the left 1722 - 12 - 460 = 1250.
  EXPECT_EQ(editor()->state().position, (LogicalPoint{1250, 100}));
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(FloatingWindowsTest, ShowingTheEditorLeavesItWhereItWasWhenTheOverlayIsGone) {
  create_overlay_at({792, 100});
  ASSERT_TRUE(create_floating_settings_window(shell_, false));
  shell_.close_window(kFloatingWindowLabel);
  const auto before = editor()->state().operations.size();
  ASSERT_TRUE(set_floating_settings_window_visible(shell_, true));
  // No `move` at the front: without an overlay there is no new place, and the old one stays.
  EXPECT_EQ(operations_after(*editor(), before),
            (Lines{"show", "unminimize", "always_on_top", "focus"}));
}

TEST_F(FloatingWindowsTest, EditorCommandFailuresReplyTheirText) {
  shell_.fail_creation(kFloatingSettingsWindowLabel, "no display");
  auto created = set_floating_settings_window_visible(shell_, true);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "创建悬浮窗设置失败: no display");

  // The armed failure was used up above, so this creation goes through.
  ASSERT_TRUE(create_floating_settings_window(shell_, false));
  editor()->set_failures(Failures{{{"show", "unmapped"}, {"hide", "unmapped"}}});
  auto shown = set_floating_settings_window_visible(shell_, true);
  auto hidden = set_floating_settings_window_visible(shell_, false);
  ASSERT_FALSE(shown);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(shown.error(), "显示悬浮窗设置失败: unmapped");
  EXPECT_EQ(hidden.error(), "隐藏悬浮窗设置失败: unmapped");
}

TEST_F(FloatingWindowsTest, OverlayAtScaleTwoIsPlacedInLogicalPixels) {
  // Main at logical (100, 100), 680 wide, on a 1440 by 900 monitor at scale 2.
  main()->set_geometry({200, 200}, {1360, 1520}, 2, Monitor{{0, 0}, {2880, 1800}, 2});
  ASSERT_TRUE(set_floating_window_visible(shell_, true));
  // Halving the physical values gives 100 and 680, so the result is again 100 + 680 + 12 = 792.
  // Leaving the scale out would give 200 + 1360 + 12 = 1572.
  EXPECT_EQ(overlay()->state().position, (LogicalPoint{792, 100}));
}

}  // namespace
}  // namespace quellmora::shell
