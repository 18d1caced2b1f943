/*
 * Checks that switching autostart on and off writes and removes a desktop entry, and that the
 * reported desktop state follows that entry. The lower functions work on a path and an entry given
 * to them; the upper ones take a shell, find the entry under its config folder, and on success
 * return the new state and send it as an event. The last test covers the other half of a hidden
 * start: the main window is shown when no panel could bring it back.
 */
#include "shell/autostart.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "events/event_names.hpp"
#include "platform/shell/test/test_shell.hpp"
#include "shell/app_config.hpp"
#include "shell/desktop_state.hpp"
#include "shell/main_window.hpp"

namespace quellmora::shell {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ScratchFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = "quellmora-autostart-XXXXXX";
    fs::path base = fs::temp_directory_path() / name;
    // mkdtemp replaces the Xs inside the string it is given, so the folder name is read from
    // `pattern` afterwards.
    std::string pattern = base.string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST(AutostartExec, QuotesAndEscapesWhatTheExecLineNeeds) {
  // Two layers apply: quoting puts a backslash before a dollar sign, backtick, quote or backslash,
  // then each backslash is doubled for the entry file. So `$` becomes `\\$`, and one backslash
  // becomes two and then four. A percent sign is doubled because a single one starts a field code.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/quellmora-desktop", "/usr/bin/quellmora-desktop"},
      {"/opt/My Apps/quellmora", R"("/opt/My Apps/quellmora")"},
      {"/opt/a$b/q", R"("/opt/a\\$b/q")"},
      {"/opt/say\"hi\"/q", R"("/opt/say\\"hi\\"/q")"},
      {"/opt/back\\slash/q", R"("/opt/back\\\\slash/q")"},
      {"/opt/100%/q", R"("/opt/100%%/q")"},
      {"/opt/`tick`/q", R"("/opt/\\`tick\\`/q")"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(exec_argument(path), expected) << path;
}

TEST_F(ScratchFolder, SwitchingOnWritesAHiddenStartEntryAndOffRemovesIt) {
  auto path = autostart_entry_path(folder_.string(), "app.quellmora.Desktop");
  EXPECT_EQ(path, folder_ / "autostart" / "app.quellmora.Desktop.desktop");
  AutostartEntry entry{"Quellmora桌面版", "/usr/bin/quellmora-desktop", "app.quellmora.Desktop"};
  EXPECT_FALSE(autostart_enabled(path));

  ASSERT_TRUE(set_autostart(path, entry, true));
  EXPECT_TRUE(autostart_enabled(path));
  auto text = read_text(path);
  // A reverse search from position 0 can match there alone, so this tests how the text starts.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  for (const char* line :
       {"Type=Application\n", "Name=Quellmora桌面版\n",
        "Exec=/usr/bin/quellmora-desktop --hidden\n", "Icon=app.quellmora.Desktop\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  ASSERT_TRUE(set_autostart(path, entry, true));  // again: same file, no leftovers
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator{}), 1);

  ASSERT_TRUE(set_autostart(path, entry, false));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(set_autostart(path, entry, false)) << "removing a missing entry is no error";
}

TEST_F(ScratchFolder, AnEntryTheSessionMarkedHiddenIsOff) {
  auto path = folder_ / "autostart" / "app.quellmora.Desktop.desktop";
  fs::create_directories(path.parent_path());
  // The entry exists and names a command, yet `Hidden` set to true must win. The spaces around the
  // equals sign must not keep the key from being recognised.
  std::ofstream(path) << "[Desktop Entry]\nType=Application\nExec=q --hidden\nHidden = true\n";
  EXPECT_FALSE(autostart_enabled(path));
}

TEST_F(ScratchFolder, AnUnwritableFolderIsReportedToThePage) {
  auto blocker = folder_ / "config";
  // A plain file under the folder's name makes creating `autostart` below it fail whatever the
  // permissions are.
  std::ofstream(blocker) << "a file where the folder should be";
  shell::test::TestShell shell;
  shell.set_user_config_dir(blocker.string());
  auto result = set_autostart_enabled(shell, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("设置开机启动失败: cannot create ", 0), 0u) << result.error();
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(ScratchFolder, DesktopStateFollowsTheEntryAndTheSession) {
  shell::test::TestShell shell;
  shell.set_user_config_dir(folder_.string());
  shell.set_desktop_support({.panel_host = false, .keep_above = false});
  auto state = desktop_state(shell);
  EXPECT_EQ(state, (shell::Json{{"version", app_identity().version},
                                {"autostart", false},
                                {"panelHost", false},
                                {"overlayStaysOnTop", false}}));
  auto switched = set_autostart_enabled(shell, true);
  ASSERT_TRUE(switched);
  EXPECT_EQ((*switched)["autostart"], true);
  auto events = shell.events_named(events::kDesktopState);
  ASSERT_EQ(events.size(), 1u);
  // The reply and the event carry the same state, so the caller and the listeners cannot disagree.
  EXPECT_EQ(events[0].payload, *switched);
  EXPECT_NE(read_text(folder_ / "autostart" / "app.quellmora.Desktop.desktop")
                .find("Exec=/usr/bin/quellmora-desktop --hidden"),
            std::string::npos);
}

TEST(HiddenStart, TheMainWindowStaysHiddenOnlyWithAPanelToBringItBack) {
  for (bool panel_host : {true, false}) {
    shell::test::TestShell shell;
    shell.set_desktop_support({.panel_host = panel_host, .keep_above = true});
    // Both passes start from a window created hidden, so the panel host alone decides the outcome.
    ASSERT_TRUE(shell.create_window(main_window_options("", false)));
    reveal_main_window_without_panel_host(shell);
    EXPECT_EQ(shell.test_window(kMainWindowLabel)->state().visible, !panel_host) << panel_host;
  }
}

}  // namespace
}  // namespace quellmora::shell
