/*
 * Sends the start connection commands through a Dispatcher and checks both the replies and what
 * lands in the settings store. Each test builds its own dispatcher, with or without a
 * StartConnection over the rig's store, and the rig's call turns the reply callback into a
 * blocking result. Covered are reading with defaults, writing one switch at a time, a write that
 * cannot succeed, and a dispatcher that has no settings.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "lib/dispatcher.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/memory/memory_central.hpp"
#include "platform/shell/test/test_shell.hpp"

using namespace quellmora;
using shell::Json;

namespace {

struct StartRig {
  // The process id and the test name give each test its own settings file, so values cannot leak
  // between tests or parallel runs.
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("start-commands-test-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  async::ThreadPool pool{1};
  ble::SharedBleRuntimePtr state = std::make_shared<ble::SharedBleRuntime>(
      std::make_shared<ble::memory::MemoryCentral>(), pool.executor());
  shell::test::TestShell shell;
  std::shared_ptr<settings::SettingsStore> store =
      std::make_shared<settings::SettingsStore>(folder / "settings.json");

  // remove_all accepts a folder that does not exist, so a test that writes no settings needs no
  // special case.
  ~StartRig() { std::filesystem::remove_all(folder); }

  Result<Json> call(const app::Dispatcher& dispatch, const std::string& name,
                    Json args = Json::object()) {
    // The promise lives on this stack frame, which is held until the reply arrives, whichever
    // thread delivers it. A command that never replied would block the test here.
    std::promise<Result<Json>> replied;
    dispatch(shell, {name, std::move(args), "main"},
             [&](Result<Json> outcome) { replied.set_value(std::move(outcome)); });
    return replied.get_future().get();
  }
};

}  // namespace

TEST(StartConnectionCommands, TheSwitchesAreReadAndWrittenThroughTheSettings) {
  StartRig rig;
  // Only the sensor is stored, so the first reply has to fill in the switches from their defaults:
  // autoConnect true, keepTrying false.
  ASSERT_TRUE(rig.store->set_section("startConnection",
                                     {{"sensor", {{"id", "AA"}, {"name", "Quellmora HR"}}}}));
  app::Dispatcher dispatch(rig.state, nullptr,
                           std::make_shared<shell::StartConnection>(rig.store, ""));
  EXPECT_EQ(*rig.call(dispatch, "get_start_connection"),
            (Json{{"autoConnect", true},
                  {"keepTrying", false},
                  {"sensor", {{"id", "AA"}, {"name", "Quellmora HR"}}}}));
  EXPECT_EQ((*rig.call(dispatch, "set_auto_connect_enabled", {{"enabled", false}}))["autoConnect"],
            false);
  EXPECT_EQ((*rig.call(dispatch, "set_keep_trying_enabled", {{"enabled", true}}))["keepTrying"],
            true);
  // Two separate writes end up in one section: setting keepTrying must keep the autoConnect value
  // written just before, and neither may drop the sensor.
  EXPECT_EQ(rig.store->section("startConnection"),
            (Json{{"autoConnect", false},
                  {"keepTrying", true},
                  {"sensor", {{"id", "AA"}, {"name", "Quellmora HR"}}}}));
  // The session takes the start target and remembers the sensor now; the pages cannot.
  for (const char* retired : {"take_start_target", "remember_sensor", "forget_sensor"})
    EXPECT_EQ(rig.call(dispatch, retired).error(),
              std::string("command ") + retired + " not found");
}

TEST(StartConnectionCommands, EveryFailedWriteSaysTheSettingsWereNotSaved) {
  StartRig rig;
  ASSERT_TRUE(
      rig.store->set_section("startConnection", {{"sensor", {{"id", "AA"}, {"name", "HR"}}}}));
  app::Dispatcher dispatch(rig.state, nullptr,
                           std::make_shared<shell::StartConnection>(rig.store, ""));
  // A folder where the temporary file should go makes the write fail, even for root.
  std::filesystem::remove(rig.folder / "settings.json");
  // The directory takes the path of the settings file itself, so no file can be written or renamed
  // there. The file saved above has to be removed first, as a directory cannot be created over it.
  std::filesystem::create_directory(rig.folder / "settings.json");
  for (const char* command : {"set_auto_connect_enabled", "set_keep_trying_enabled"}) {
    auto outcome = rig.call(dispatch, command, {{"enabled", true}});
    ASSERT_FALSE(outcome) << command;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(outcome.error().rfind("保存设置失败: ", 0), 0u) << command << ": " << outcome.error();
  }
  // keepTrying is the telling value: true was requested, and it must still read false after the
  // failed write. The sensor is still reported although its file is gone, so it comes from memory.
  EXPECT_EQ(*rig.call(dispatch, "get_start_connection"),
            (Json{{"autoConnect", true},
                  {"keepTrying", false},
                  {"sensor", {{"id", "AA"}, {"name", "HR"}}}}));
}

TEST(StartConnectionCommands, WithoutTheSettingsTheCommandsAreUnknown) {
  StartRig rig;
  // The arguments left out include the StartConnection, and the command must then fail with the
  // same text as an unknown name.
  app::Dispatcher dispatch(rig.state);
  auto outcome = rig.call(dispatch, "get_start_connection");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "command get_start_connection not found");
}
