/*
 * Tests the path of a page's command through app::Dispatcher: name lookup, argument checks, the
 * work and the single reply. DispatchRig builds a dispatcher on an in-memory Bluetooth central and
 * a test shell, and its call() and send() turn the reply callback into a result or a future. What
 * a dispatcher is built with decides which commands exist, so several tests replace rig.dispatch
 * with one assembled differently. The last test holds the outputs' thread still to show that
 * waiting commands do not occupy the run time's only worker.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "lib/dispatcher.hpp"
#include "outputs/outputs.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/memory/memory_central.hpp"
#include "platform/shell/test/test_shell.hpp"

using namespace quellmora;
using shell::Json;

namespace {

struct DispatchRig {
  // A single worker, so a command that blocked it would hold up all later work on the pool. Being
  // first, it is destroyed after the members that use its executor.
  async::ThreadPool pool{1};
  std::shared_ptr<ble::memory::MemoryCentral> central =
      std::make_shared<ble::memory::MemoryCentral>();
  ble::SharedBleRuntimePtr state =
      std::make_shared<ble::SharedBleRuntime>(central, pool.executor());
  shell::test::TestShell shell;
  // Assembled with a session that setup has not begun.
  app::SessionWiringPtr wiring = std::make_shared<app::SessionWiring>(nullptr);
  app::Dispatcher dispatch{state, nullptr, nullptr, nullptr, wiring};

  // Dispatches and blocks until the reply. The callback refers to locals, which works because this
  // function does not return before the reply. The count is raised before set_value(), so it can
  // be read after get() without a lock.
  Result<Json> call(const std::string& name, Json args = Json::object()) {
    std::promise<Result<Json>> replied;
    auto reply = replied.get_future();
    int replies = 0;
    dispatch(shell, {name, std::move(args), "main"}, [&](Result<Json> outcome) {
      ++replies;
      replied.set_value(std::move(outcome));
    });
    auto outcome = reply.get();
    EXPECT_EQ(replies, 1);
    return outcome;
  }

  // Dispatches without waiting for the reply.
  std::future<Result<Json>> send(const std::string& name, Json args = Json::object()) {
    // Shared with the callback, because this function returns before the reply and its locals are
    // gone by then.
    auto replied = std::make_shared<std::promise<Result<Json>>>();
    auto reply = replied->get_future();
    dispatch(shell, {name, std::move(args), "main"},
             [replied](Result<Json> outcome) { replied->set_value(std::move(outcome)); });
    return reply;
  }
};

}  // namespace

// Lookup is exact: neither a different case nor a trailing space is forgiven, and the error
// repeats the name as it was sent.
TEST(Dispatcher, RejectsNamesOutsideTheTableExactlyAsWritten) {
  DispatchRig rig;
  for (const char* name : {"no_such_command", "Start_Scan", "START_SCAN", "start_scan "}) {
    auto outcome = rig.call(name);
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error(), std::string("command ") + name + " not found");
  }
  // The central was never asked for its adapters, so none of the near misses started a scan.
  EXPECT_EQ(rig.central->script().calls(ble::memory::CentralOp::kAdapters), 0);
}

TEST(Dispatcher, ArgumentErrorsNameArgumentCommandAndCauseBeforeAnyWork) {
  DispatchRig rig;
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Keys are matched by exact case, so "deviceid" counts as missing, and values are not converted:
  // the string "true" is no boolean. These errors come although no session is running, so
  // arguments are checked before the session is.
  const Case cases[] = {
      {"connect_device", Json::object(),
       "invalid args `deviceId` for command `connect_device`: command connect_device missing "
       "required key deviceId"},
      {"connect_device", Json{{"deviceid", "x"}},
       "invalid args `deviceId` for command `connect_device`: command connect_device missing "
       "required key deviceId"},
      {"connect_device", Json{{"deviceId", 7}},
       "invalid args `deviceId` for command `connect_device`: invalid type: number 7, expected a "
       "string"},
      {"set_floating_window_visible", Json{{"visible", "true"}},
       "invalid args `visible` for command `set_floating_window_visible`: invalid type: string "
       "\"true\", expected a boolean"},
      {"frontend_debug_log", Json{{"message", nullptr}},
       "invalid args `message` for command `frontend_debug_log`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& test : cases) {
    auto outcome = rig.call(test.command, test.args);
    ASSERT_FALSE(outcome) << test.command;
    EXPECT_EQ(outcome.error(), test.error);
  }
  EXPECT_EQ(rig.central->script().calls(ble::memory::CentralOp::kAdapters), 0);
  EXPECT_TRUE(rig.shell.events().empty());
  // The refused visibility command must not have created the window on the way.
  EXPECT_EQ(rig.shell.find_window("floating"), nullptr);
}

TEST(Dispatcher, DebugLogWritesOneLineWithControlCharactersEscapedAndRepliesNull) {
  DispatchRig rig;
  // A device may name itself with terminal escapes; its name then reaches the log in a message.
  std::string long_name(248, 'N');
  struct Case {
    std::string message, written;
  };
  // The line break becomes \x0d\x0a, so a message cannot forge a second log line. The bytes C2 9B
  // are the control character U+009B and are escaped, while C2 A0 is the first one past that range
  // and is kept. The %s and the backslash come through as they are. The literal is split after
  // \x9b because the digits of "31m" would otherwise join the escape.
  for (const auto& [message, written] :
       {Case{"", ""},
        Case{"main loaded {\"href\":\"app://localhost/\"}\t%s \\n",
             "main loaded {\"href\":\"app://localhost/\"}\\x09%s \\n"},
        Case{"found \x1b]0;owned\x07\x1b[2J\r\nfake line\x7f",
             "found \\x1b]0;owned\\x07\\x1b[2J\\x0d\\x0afake line\\x7f"},
        Case{"C1 \xc2\x9b"
             "31m and 心率 \xc2\xa0kept",
             "C1 \\u009b31m and 心率 \xc2\xa0kept"},
        Case{long_name, long_name}}) {
    testing::internal::CaptureStderr();
    // The additional key is ignored, not refused. call() returns only after the reply, so the line
    // is written before the capture ends.
    auto outcome = rig.call("frontend_debug_log", Json{{"message", message}, {"extra", 1}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frontend-debug] " + written + "\n");
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->is_null());
  }
}

// Separates two refusals: with a wiring whose session has not begun, the commands are known but
// cannot run; without a wiring, the names do not exist at all.
TEST(Dispatcher, MonitoringCommandsAnswerOnlyWithARunningSession) {
  const std::pair<const char*, Json> commands[] = {
      {"start_scan", Json::object()},           {"stop_scan", Json::object()},
      {"connect_device", {{"deviceId", "x"}}},  {"disconnect_device", Json::object()},
      {"get_session_snapshot", Json::object()},
  };
  DispatchRig before_setup;
  DispatchRig bare;
  bare.dispatch = app::Dispatcher(bare.state);
  for (const auto& [name, args] : commands) {
    auto outcome = before_setup.call(name, args);
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error(), "the monitoring session is not running") << name;
    EXPECT_EQ(bare.call(name, args).error(), std::string("command ") + name + " not found");
  }
}

TEST(Dispatcher, OutputCommandsReachTheOutputs) {
  // The process id keeps test processes running at the same time out of each other's folder.
  auto folder =
      std::filesystem::temp_directory_path() / ("dispatcher-outputs-" + std::to_string(::getpid()));
  auto store = std::make_shared<settings::SettingsStore>(folder / "settings.json");
  auto outputs = std::make_shared<outputs::Outputs>(
      outputs::OutputsOptions{.store = store,
                              .assets = [](std::string_view) { return std::nullopt; },
                              .default_text_file = (folder / "hr.txt").string()});
  DispatchRig rig;
  rig.dispatch = app::Dispatcher(rig.state, outputs);

  auto refused = rig.call("set_output_settings", {{"settings", "on"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `settings` for command `set_output_settings`: invalid type: string "
            "\"on\", expected a map");

  auto applied =
      rig.call("set_output_settings", {{"settings", {{"textFile", {{"enabled", true}}}}}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ((*applied)["settings"]["textFile"]["enabled"], true);
  // Looks in the store as well as in the reply: by the time the command answers, the setting has
  // been handed to the store.
  EXPECT_EQ(store->section("outputs")["textFile"]["enabled"], true);
  auto state = rig.call("get_output_settings");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["settings"], (*applied)["settings"]);
  EXPECT_TRUE(rig.call("set_browser_source_style", {{"style", {{"template", "mini"}}}}));

  // Without outputs the names are unknown, as any command outside the app.
  DispatchRig bare;
  EXPECT_EQ(bare.call("get_output_settings").error(), "command get_output_settings not found");
  outputs.reset();
  std::filesystem::remove_all(folder);
}

// The listener blocks the outputs' thread, two commands that need this thread are sent, then a
// third that does not. With one worker, the third can be answered only if the first two wait
// without holding it.
TEST(Dispatcher, OutputCommandsPendingOnABusyOutputsThreadHoldNoRunTimeWorker) {
  using namespace std::chrono_literals;
  auto folder =
      std::filesystem::temp_directory_path() / ("dispatcher-busy-" + std::to_string(::getpid()));
  auto store = std::make_shared<settings::SettingsStore>(folder / "settings.json");
  auto outputs = std::make_shared<outputs::Outputs>(
      outputs::OutputsOptions{.store = store,
                              .assets = [](std::string_view) { return std::nullopt; },
                              .default_text_file = (folder / "hr.txt").string()});
  // A status listener that keeps the outputs' thread until released.
  std::atomic<bool> hold{true};
  std::promise<void> entered, released;
  std::shared_future<void> release = released.get_future().share();
  // Only the first call blocks. exchange() turns the flag off at once, so the status changes that
  // follow the release pass straight through and entered is set just once.
  outputs->set_status_listener([&](const Json&) {
    if (!hold.exchange(false)) return;
    entered.set_value();
    release.wait();
  });
  // Needs its own thread, as applying settings does not return while the listener holds the
  // outputs' thread.
  std::thread stalling([&] { (void)outputs->apply_settings(Json::object()); });
  // Without this wait the commands could be served before the outputs' thread is blocked, and the
  // test would prove nothing.
  entered.get_future().wait();

  DispatchRig rig;  // a run time of one worker
  rig.dispatch = app::Dispatcher(rig.state, outputs);
  auto state = rig.send("get_output_settings");
  auto applied =
      rig.send("set_output_settings", {{"settings", {{"textFile", {{"enabled", true}}}}}});
  // Sent last on purpose: it queues behind the other two on the only worker.
  auto styled = rig.send("set_browser_source_style", {{"style", Json::object()}});
  EXPECT_EQ(styled.wait_for(10s), std::future_status::ready)
      << "the run time's worker waits for the outputs' thread";
  // Both are still unanswered, which shows that the outputs' thread really was held while the
  // style command went through.
  EXPECT_EQ(state.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(applied.wait_for(0s), std::future_status::timeout);

  released.set_value();
  stalling.join();
  ASSERT_EQ(state.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(applied.wait_for(20s), std::future_status::ready);
  auto got = state.get();
  ASSERT_TRUE(got) << got.error();
  // The read was sent before the change and still sees the old value, so waiting commands are
  // served in the order they were sent.
  EXPECT_EQ((*got)["settings"]["textFile"]["enabled"], false);
  auto set = applied.get();
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["settings"]["textFile"]["enabled"], true);
  outputs.reset();
  std::filesystem::remove_all(folder);
}
