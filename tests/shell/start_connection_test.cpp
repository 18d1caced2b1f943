#include "shell/start_connection.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quellmora::app {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path =
      fs::temp_directory_path() / ("start-connection-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
  fs::path file() const { return path / "settings.json"; }
};

const Json kStrap = {{"id", "C0:FF:EE:00:00:02"}, {"name", "Pulse Strap"}};

TEST(StartConnection, SectionsReadAsFarAsTheyMakeSense) {
  struct Case {
    Json section;
    bool auto_connect;
    const char* id;
    const char* name;
  };
  const Case cases[] = {
      {nullptr, true, nullptr, nullptr},
      {Json::array(), true, nullptr, nullptr},
      {{{"autoConnect", false}}, false, nullptr, nullptr},
      {{{"autoConnect", "no"}, {"sensor", kStrap}}, true, "C0:FF:EE:00:00:02", "Pulse Strap"},
      {{{"sensor", {{"id", "AA"}}}}, true, "AA", ""},
      {{{"sensor", {{"id", "AA"}, {"name", 7}}}}, true, "AA", ""},
      {{{"sensor", {{"id", ""}, {"name", "X"}}}}, true, nullptr, nullptr},
      {{{"sensor", {{"name", "X"}}}}, true, nullptr, nullptr},
      {{{"sensor", "AA"}}, true, nullptr, nullptr},
  };
  for (const auto& [section, auto_connect, id, name] : cases) {
    auto settings = start_connection_from_json(section);
    EXPECT_EQ(settings.auto_connect, auto_connect) << section;
    ASSERT_EQ(settings.sensor.has_value(), id != nullptr) << section;
    if (id) {
      EXPECT_EQ(settings.sensor->id, id);
      EXPECT_EQ(settings.sensor->name, name);
    }
  }
}

TEST(StartConnection, TheCommandLineWinsAndTheSwitchGatesOnlyTheRememberedSensor) {
  StartConnectionSettings remembered{true, RememberedSensor{"AA", "Quellmora HR"}};
  StartConnectionSettings switched_off{false, RememberedSensor{"AA", "Quellmora HR"}};
  StartConnectionSettings nothing{true, std::nullopt};
  const Json by_name = {{"id", "Pulse Strap"}, {"name", "Pulse Strap"}, {"requested", true}};
  EXPECT_EQ(start_target(remembered, ""),
            (Json{{"id", "AA"}, {"name", "Quellmora HR"}, {"requested", false}}));
  EXPECT_EQ(start_target(switched_off, ""), nullptr);
  EXPECT_EQ(start_target(nothing, ""), nullptr);
  EXPECT_EQ(start_target(remembered, "Pulse Strap"), by_name);
  EXPECT_EQ(start_target(switched_off, "Pulse Strap"), by_name);
}

TEST(StartConnection, RememberedAcrossARestartForgottenOnRequestOtherSectionsKept) {
  Folder folder;
  {
    auto store = std::make_shared<settings::SettingsStore>(folder.file());
    ASSERT_TRUE(store->set_section("outputs", {{"osc", true}}));
    StartConnection start(store, "");
    EXPECT_EQ(start.take_start_target(), nullptr);
    ASSERT_TRUE(start.remember({"C0:FF:EE:00:00:02", "Pulse Strap"}));
  }
  {
    auto store = std::make_shared<settings::SettingsStore>(folder.file());
    StartConnection start(store, "");
    EXPECT_EQ(start.state(), (Json{{"autoConnect", true}, {"sensor", kStrap}}));
    EXPECT_EQ(start.take_start_target()["id"], "C0:FF:EE:00:00:02");
    // Handed out once: a page that loads again does not search again.
    EXPECT_EQ(start.take_start_target(), nullptr);
    ASSERT_TRUE(start.forget());
    EXPECT_EQ(store->section("outputs"), (Json{{"osc", true}}));
  }
  settings::SettingsStore again(folder.file());
  EXPECT_EQ(again.section(kStartConnectionSection),
            (Json{{"autoConnect", true}, {"sensor", nullptr}}));
}

TEST(StartConnection, TheSwitchIsKeptAndAFailedWriteChangesNothing) {
  Folder folder;
  auto store = std::make_shared<settings::SettingsStore>(folder.file());
  StartConnection start(store, "");
  ASSERT_TRUE(start.remember({"AA", ""}));
  auto off = start.set_auto_connect(false);
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["autoConnect"], false);
  EXPECT_EQ(StartConnection(store, "").take_start_target(), nullptr);
  // A folder where the temporary file should go makes the write fail, even for root.
  fs::remove(folder.file());
  fs::create_directory(folder.file());
  auto failed = start.set_auto_connect(true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("保存设置失败: ", 0), 0u) << failed.error();
  EXPECT_EQ(start.state()["autoConnect"], false);
  EXPECT_FALSE(start.remember({"BB", "Other"}));
  EXPECT_EQ(start.state()["sensor"]["id"], "AA");
}

}  // namespace
}  // namespace quellmora::app
