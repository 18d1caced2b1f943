/*
 * Covers which sensor the program connects to at its start and how that choice is kept in the
 * settings file. The first two tests check the pure parts: reading a JSON section with defaults
 * for whatever is unusable, then choosing a target from the settings and the command line. The
 * others run StartConnection on a real SettingsStore in a temporary folder, where opening another
 * store on the same file stands for a restart. State passes from one run to the next through that
 * file alone, while the handing out of the start target is tracked by each StartConnection.
 */
#include "shell/start_connection.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace quellmora::shell {
namespace {

namespace fs = std::filesystem;

// Owns a temporary folder for one test. Declare it before the stores that use its file, so that it
// is destroyed after them.
struct Folder {
  // Process id and test name keep parallel runs apart. The test info exists only while a test
  // runs, so a Folder can't be a global.
  fs::path path =
      fs::temp_directory_path() / ("start-connection-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
  fs::path file() const { return path / "settings.json"; }
};

// A template because the calls under test return different result types. "succeeded" lacks the
// expected prefix, so a write that wrongly works fails the check with a readable text.
template <class Outcome>
std::string error_of(const Outcome& outcome) {
  return outcome ? "succeeded" : outcome.error();
}

const Json kStrap = {{"id", "C0:FF:EE:00:00:02"}, {"name", "Pulse Strap"}};

// Each field falls back by itself: a switch that isn't a boolean takes its default (autoConnect
// on, keepTrying off) without spoiling its neighbours. A sensor needs a non-empty id, while a
// missing or non-text name becomes empty.
TEST(StartConnection, SectionsReadAsFarAsTheyMakeSense) {
  struct Case {
    Json section;
    bool auto_connect;
    bool keep_trying;
    // Null means that no sensor may come out of the section; the name is then not looked at.
    const char* id;
    const char* name;
  };
  const Case cases[] = {
      {nullptr, true, false, nullptr, nullptr},
      {Json::array(), true, false, nullptr, nullptr},
      // A file from before "持续重连" existed: off.
      {{{"autoConnect", false}}, false, false, nullptr, nullptr},
      {{{"autoConnect", true}, {"keepTrying", true}}, true, true, nullptr, nullptr},
      {{{"keepTrying", "yes"}}, true, false, nullptr, nullptr},
      {{{"autoConnect", "no"}, {"sensor", kStrap}},
       true,
       false,
       "C0:FF:EE:00:00:02",
       "Pulse Strap"},
      {{{"sensor", {{"id", "AA"}}}}, true, false, "AA", ""},
      {{{"sensor", {{"id", "AA"}, {"name", 7}}}}, true, false, "AA", ""},
      {{{"sensor", {{"id", ""}, {"name", "X"}}}}, true, false, nullptr, nullptr},
      {{{"sensor", {{"name", "X"}}}}, true, false, nullptr, nullptr},
      {{{"sensor", "AA"}}, true, false, nullptr, nullptr},
  };
  for (const auto& [section, auto_connect, keep_trying, id, name] : cases) {
    auto settings = start_connection_from_json(section);
    EXPECT_EQ(settings.auto_connect, auto_connect) << section;
    EXPECT_EQ(settings.keep_trying, keep_trying) << section;
    // Must stop the test on a mismatch, since the lines below dereference the optional.
    ASSERT_EQ(settings.sensor.has_value(), id != nullptr) << section;
    if (id) {
      EXPECT_EQ(settings.sensor->id, id);
      EXPECT_EQ(settings.sensor->name, name);
    }
  }
}

TEST(StartConnection, TheCommandLineWinsAndTheSwitchGatesOnlyTheRememberedSensor) {
  StartConnectionSettings remembered{true, false, RememberedSensor{"AA", "Quellmora HR"}};
  StartConnectionSettings switched_off{false, true, RememberedSensor{"AA", "Quellmora HR"}};
  StartConnectionSettings nothing{true, true, std::nullopt};
  // The command line gives a single text that may be a name or an id, so it fills both fields.
  // `requested` tells such a target from a remembered one.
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
    // An unrelated section, written first to show later that remembering and forgetting leave it
    // alone.
    ASSERT_TRUE(store->set_section("outputs", {{"osc", true}}));
    StartConnection start(store, "");
    // Nothing is remembered yet, so there is no target.
    EXPECT_EQ(start.take_start_target(), nullptr);
    ASSERT_TRUE(start.remember({"C0:FF:EE:00:00:02", "Pulse Strap"}));
  }
  {
    auto store = std::make_shared<settings::SettingsStore>(folder.file());
    StartConnection start(store, "");
    EXPECT_EQ(start.state(),
              (Json{{"autoConnect", true}, {"keepTrying", false}, {"sensor", kStrap}}));
    EXPECT_EQ(start.take_start_target()["id"], "C0:FF:EE:00:00:02");
    // Handed out once: a page that loads again does not search again.
    EXPECT_EQ(start.take_start_target(), nullptr);
    ASSERT_TRUE(start.forget());
    EXPECT_EQ(store->section("outputs"), (Json{{"osc", true}}));
  }
  settings::SettingsStore again(folder.file());
  // Forgetting clears the sensor only; both switches stay in the file with their values.
  EXPECT_EQ(again.section(kStartConnectionSection),
            (Json{{"autoConnect", true}, {"keepTrying", false}, {"sensor", nullptr}}));
}

TEST(StartConnection, TheSwitchesAreKeptAndAFailedWriteChangesNothing) {
  Folder folder;
  auto store = std::make_shared<settings::SettingsStore>(folder.file());
  StartConnection start(store, "");
  ASSERT_TRUE(start.remember({"AA", ""}));
  auto off = start.set_auto_connect(false);
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["autoConnect"], false);
  auto keep_trying = start.set_keep_trying(true);
  ASSERT_TRUE(keep_trying);
  EXPECT_EQ(*keep_trying, (Json{{"autoConnect", false},
                                {"keepTrying", true},
                                {"sensor", {{"id", "AA"}, {"name", ""}}}}));
  // A new StartConnection on the same store reads the saved switch: the sensor AA is still
  // remembered, but with autoConnect off it isn't handed out.
  EXPECT_EQ(StartConnection(store, "").take_start_target(), nullptr);
  // Opens the file afresh, so this proves the switch reached the disk and not just the shared
  // store.
  EXPECT_EQ(settings::SettingsStore(folder.file()).section(kStartConnectionSection)["keepTrying"],
            true);
  // A folder where the temporary file should go makes the write fail, even for root.
  fs::remove(folder.file());
  fs::create_directory(folder.file());
  // Each lambda has its own type, so std::function is what lets them share one array. Every call
  // asks for a value other than the current one, so a change kept in spite of the failure would
  // show in the final state.
  const std::function<std::string()> failing_writes[] = {
      [&] { return error_of(start.set_auto_connect(true)); },
      [&] { return error_of(start.set_keep_trying(false)); },
      [&] {
        return error_of(start.remember({"BB", "Other"}));
      },
      [&] { return error_of(start.forget()); },
  };
  for (const auto& write : failing_writes) {
    auto error = write();
    EXPECT_EQ(error.rfind("保存设置失败: ", 0), 0u) << error;
  }
  // Still the values from before the failed writes: what is held in memory must not run ahead of
  // what was saved.
  EXPECT_EQ(start.state(), (Json{{"autoConnect", false},
                                 {"keepTrying", true},
                                 {"sensor", {{"id", "AA"}, {"name", ""}}}}));
}

}  // namespace
}  // namespace quellmora::shell
