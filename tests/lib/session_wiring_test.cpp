// The app's monitoring session as the pages meet it: commands in, "session://snapshot" out,
// over the real core on the in-memory backend in virtual time.
#include <unistd.h>

#include <filesystem>

#include "events/event_names.hpp"
#include "lib/app.hpp"
#include "lib/dispatcher.hpp"
#include "platform/shell/test/test_shell.hpp"
#include "session/session_rig.hpp"

namespace quellmora::app {
namespace {

using namespace std::chrono_literals;
using session::testing::sensor_id;
using shell::Json;

// Puts the setup step, the session wiring and the command dispatcher on top of CoreRig. The
// destructor body runs before any member is destroyed, so wiring and core are stopped while the
// shell and the store are still alive.
struct WiringRig : session::testing::CoreRig {
  ~WiringRig() {
    wiring->stop();
    stop_core();
    std::filesystem::remove_all(folder);
  }

  void set_up() {
    // ASSERT leaves only this function: a failed setup is recorded, but the calling test goes on.
    ASSERT_TRUE(setup_step(shell, runtime, nullptr, nullptr, app, wiring));
    time->settle();
  }

  Result<Json> call(const std::string& name, Json args = Json::object()) {
    std::optional<Result<Json>> answer;
    dispatch(shell, {name, std::move(args), "main"},
             [&](Result<Json> outcome) { answer = std::move(outcome); });
    time->settle();
    // The reply has to come while time settles, without advancing the clock. A command that stays
    // silent becomes a failure with its name, where waiting on a future would hang.
    if (!answer) return failure(name + " did not answer");
    return *answer;
  }

  std::vector<Json> published() const {
    std::vector<Json> messages;
    for (auto& event : shell.events_named(events::kSessionSnapshot))
      messages.push_back(event.payload);
    return messages;
  }

  // The first whole snapshot published whose connection is in `state`, if any.
  std::optional<Json> first_in(const std::string& state) const {
    // The type is tested first because sample messages are published under the same event name and
    // are not whole snapshots.
    for (auto& message : published())
      if (message["type"] == "snapshot" && message["connection"]["state"] == state) return message;
    return std::nullopt;
  }

  // The order of the members matters: folder, store, start, wiring, then the handle and the
  // dispatcher, as later initializers use earlier members. The process id and the test name keep
  // parallel runs out of each other's settings.
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("session-wiring-test-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<settings::SettingsStore> store =
      std::make_shared<settings::SettingsStore>(folder / "settings.json");
  shell::StartConnectionPtr start = std::make_shared<shell::StartConnection>(store, "");
  shell::test::TestShell shell;
  SessionWiringPtr wiring = std::make_shared<SessionWiring>(start, time);
  std::shared_ptr<SharedAppHandle> app =
      std::make_shared<SharedAppHandle>(nullptr, nullptr, wiring->tap(wiring));
  Dispatcher dispatch{runtime, nullptr, start, nullptr, wiring};
  // The level 41 given here is expected again as the battery level in the first test's snapshot.
  session::testing::MemoryPeripheralPtr a = add_sensor(sensor_id(0xa), "HR A", 41);
};

TEST(SessionWiring, ThePagesCommandsDriveTheSessionAndItsSnapshotsReachThem) {
  WiringRig rig;
  rig.set_up();
  ASSERT_EQ(rig.call("start_scan"), Json(nullptr));
  rig.time->advance(2s);
  bool listed = false;
  // A message without a device list is read as having an empty one, so it needs no case of its
  // own.
  for (auto& message : rig.published())
    for (auto& device : message.value("devices", Json::array()))
      listed = listed || device["id"] == rig.a->id();
  EXPECT_TRUE(listed) << "no snapshot listed the sensor";

  ASSERT_EQ(rig.call("connect_device", {{"deviceId", rig.a->id()}}), Json(nullptr));
  rig.time->advance(1s);
  auto live = rig.first_in("Subscribed");
  ASSERT_TRUE(live);
  EXPECT_EQ((*live)["connection"]["device_id"], rig.a->id());
  EXPECT_EQ((*live)["device"]["name"], "HR A");

  rig.beat(rig.a, 72);
  rig.beat(rig.a, 73);
  // The snapshots keep the order of what the core said: after its event, samples after the link.
  std::vector<std::string> order;
  // Reduces the mixed event stream to its milestones. A session message in "Subscribed" is noted
  // only when exactly one entry exists, that is, right after "core live". Had it come earlier, the
  // size would be 0 and it would be dropped, failing the comparison below; once it is noted the
  // size is 2, so later snapshots add nothing.
  for (auto& event : rig.shell.events()) {
    if (event.name == events::kConnectionState && event.payload["state"] == "Subscribed")
      order.push_back("core live");
    else if (event.name == events::kSessionSnapshot && event.payload["type"] == "sample")
      order.push_back("sample " + std::to_string(event.payload["sample"]["bpm"].get<int>()));
    else if (event.name == events::kSessionSnapshot &&
             event.payload["connection"]["state"] == "Subscribed" && order.size() == 1)
      order.push_back("session live");
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"core live", "session live", "sample 72", "sample 73"}));

  // The snapshot given on request must agree with the stream: 73 is the newer of the two beats,
  // and both are still in samples.
  auto now = rig.call("get_session_snapshot");
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ((*now)["type"], "snapshot");
  EXPECT_EQ((*now)["connection"]["state"], "Subscribed");
  EXPECT_EQ((*now)["last_sample"]["bpm"], 73);
  EXPECT_EQ((*now)["samples"].size(), 2u);
  EXPECT_EQ((*now)["battery"]["level"], 41);

  // A disconnect by hand ends the stream and forgets the sensor for the next start.
  ASSERT_EQ(rig.call("disconnect_device"), Json(nullptr));
  EXPECT_EQ((*rig.call("get_session_snapshot"))["connection"]["state"], "Disconnected");
  EXPECT_EQ(rig.store->section("startConnection")["sensor"], nullptr);
}

TEST(SessionWiring, TheRememberedSensorGoesLiveAtStartWithNoPage) {
  WiringRig rig;
  // Written before set_up because this test sends no command: the setup step alone has to lead to
  // the connection.
  ASSERT_TRUE(rig.store->set_section("startConnection",
                                     {{"sensor", {{"id", rig.a->id()}, {"name", "HR A"}}}}));
  rig.set_up();
  rig.time->advance(2s);
  auto live = rig.first_in("Subscribed");
  ASSERT_TRUE(live) << "the start search did not connect";
  EXPECT_EQ((*live)["connection"]["device_id"], rig.a->id());
  // One connect call over the two virtual seconds shows that the start search did not connect
  // twice.
  EXPECT_EQ(rig.a->script().calls(session::testing::PeripheralOp::kConnect), 1);
}

}  // namespace
}  // namespace quellmora::app
