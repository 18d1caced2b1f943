#include "settings/settings_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace quellmora::settings;
namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path path =
      fs::temp_directory_path() / ("settings-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ~Folder() { fs::remove_all(path); }
};

}  // namespace

TEST(SettingsStore, SectionsSurviveARestartAndLeaveNoTemporaryFiles) {
  Folder folder;
  fs::path file = folder.path / "nested" / "settings.json";
  {
    SettingsStore store(file);
    EXPECT_TRUE(store.section("outputs").is_null());
    ASSERT_TRUE(store.set_section("outputs", {{"osc", {{"enabled", true}}}}));
    ASSERT_TRUE(store.set_section("autostart", true));
  }
  SettingsStore again(file);
  EXPECT_EQ(again.section("outputs")["osc"]["enabled"], true);
  EXPECT_EQ(again.section("autostart"), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(SettingsStore, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
  Folder folder;
  fs::create_directories(folder.path);
  fs::path file = folder.path / "settings.json";
  for (const char* bad : {"{\"outputs\": ", "[1, 2]", "\x01\x02"}) {
    std::ofstream(file) << bad;
    SettingsStore store(file);
    EXPECT_TRUE(store.section("outputs").is_null()) << bad;
    std::ifstream aside(file.string() + ".broken");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bad);
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST(SettingsStore, FailedWriteKeepsTheOldValue) {
  Folder folder;
  fs::path file = folder.path / "settings.json";
  SettingsStore store(file);
  ASSERT_TRUE(store.set_section("outputs", 1));
  // A folder where the temporary file should go makes the write fail, even for root.
  fs::remove(file);
  fs::create_directory(file);
  auto written = store.set_section("outputs", 2);
  EXPECT_FALSE(written);
  EXPECT_EQ(store.section("outputs"), 1);
}
