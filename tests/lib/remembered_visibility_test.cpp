// The overlay's and the panel item's visibility outlive the process: a start in the background
// shows them as the user last set them.
#include "shell/remembered_visibility.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "lib/app.hpp"
#include "lib/dispatcher.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/memory/memory_central.hpp"
#include "platform/shell/test/test_shell.hpp"
#include "shell/app_config.hpp"
#include "shell/floating_windows.hpp"
#include "shell/panel_item.hpp"

namespace quellmora::app {
namespace {

namespace fs = std::filesystem;
using shell::Json;

class RememberedVisibilityTest : public testing::Test {
 protected:
  ~RememberedVisibilityTest() override { fs::remove_all(folder_); }

  // The app as a process sees it: one store over the settings file, read when it starts.
  shell::RememberedVisibilityPtr start_process() {
    return std::make_shared<shell::RememberedVisibility>(
        std::make_shared<settings::SettingsStore>(folder_ / "settings.json"));
  }

  struct Process {
    shell::test::TestShell shell;  // outlives the run time's tasks
    async::ThreadPool pool{1};
    ble::SharedBleRuntimePtr state = std::make_shared<ble::SharedBleRuntime>(
        std::make_shared<ble::memory::MemoryCentral>(), pool.executor());
  };

  // Starts the windows and the panel item as the shell and the setup step do.
  void start(Process& process, shell::RememberedVisibilityPtr memory, bool hidden) {
    ASSERT_TRUE(process.shell.create_window(shell::main_window_options("", !hidden)));
    ASSERT_TRUE(setup_step(process.shell, process.state, nullptr, std::move(memory)));
  }

  Result<Json> call(Process& process, shell::RememberedVisibilityPtr memory,
                    const std::string& name, Json args) {
    std::promise<Result<Json>> replied;
    Dispatcher(process.state, nullptr, nullptr, std::move(memory))(
        process.shell, {name, std::move(args), "main"},
        [&](Result<Json> outcome) { replied.set_value(std::move(outcome)); });
    return replied.get_future().get();
  }

  struct Shown {
    bool main, overlay, panel_item;
    bool operator==(const Shown&) const = default;
  };
  static Shown shown(Process& process) {
    return {process.shell.test_window(shell::kMainWindowLabel)->state().visible,
            process.shell.test_window(shell::kFloatingWindowLabel)->state().visible,
            process.shell.test_panel_item(shell::kHeartRatePanelItemId)->state().visible};
  }

  fs::path folder_ =
      fs::temp_directory_path() / ("remembered-visibility-" + std::to_string(::getpid()) + "-" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(RememberedVisibilityTest, AHiddenStartShowsWhatTheSwitchesLastSet) {
  struct Case {
    const char* what;
    bool overlay, panel_item;  // as set in the first run
    bool hidden;               // how the second run starts
    Shown expected;
  };
  const Case cases[] = {
      {"both shown, hidden start", true, true, true, {false, true, true}},
      // Nothing would bring the main window back: it shows.
      {"both hidden, hidden start", false, false, true, {true, false, false}},
      {"overlay without item, hidden start", true, false, true, {true, true, false}},
      // A start with the main window keeps the usual start: overlay hidden, item shown.
      {"both switched, normal start", true, false, false, {true, false, true}},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder_);
    {
      Process first;
      auto memory = start_process();
      start(first, memory, false);
      ASSERT_TRUE(call(first, memory, "set_floating_window_visible", {{"visible", c.overlay}}));
      ASSERT_TRUE(call(first, memory, "set_heart_rate_tray_visible", {{"visible", c.panel_item}}));
    }
    Process second;
    start(second, start_process(), c.hidden);
    EXPECT_EQ(shown(second), c.expected) << c.what;
  }
}

TEST_F(RememberedVisibilityTest, TheMenuEntryIsRememberedAndAFailedChangeIsNot) {
  {
    Process first;
    auto memory = start_process();
    start(first, memory, false);
    ASSERT_TRUE(call(first, memory, "set_floating_window_visible", {{"visible", true}}));
    first.shell.test_window(shell::kFloatingWindowLabel)->set_failures({{{"hide", "no display"}}});
    EXPECT_FALSE(call(first, memory, "set_floating_window_visible", {{"visible", false}}));
    make_app_handlers(first.state, nullptr, nullptr, memory)
        .on_menu(first.shell, shell::kHideHeartRateMenuId);
  }
  Process second;
  start(second, start_process(), true);
  EXPECT_EQ(shown(second), (Shown{true, true, false}));
}

TEST_F(RememberedVisibilityTest, AHandEditedSectionReadsFieldByField) {
  EXPECT_EQ(shell::visibility_from_json(nullptr),
            (shell::Visibility{.overlay = false, .panel_item = true}));
  EXPECT_EQ(shell::visibility_from_json(Json::array({true})), shell::Visibility{});
  EXPECT_EQ(shell::visibility_from_json({{"overlay", "yes"}, {"panelItem", false}}),
            (shell::Visibility{.overlay = false, .panel_item = false}));
  EXPECT_EQ(shell::visibility_from_json({{"overlay", true}}),
            (shell::Visibility{.overlay = true, .panel_item = true}));
}

}  // namespace
}  // namespace quellmora::app
