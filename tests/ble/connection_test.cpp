/*
 * Runs the connect and disconnect commands and the background connection task against an in-memory
 * adapter and sensors. A connect reports its steps, subscribes to the measurement, records the
 * connection in the shared state and leaves a task behind that forwards samples and watches the
 * link. The tests script failures, lost links, silence and replacement, then compare the recorded
 * application events, the shared record and the calls that reached the sensor. The core runs on
 * the rig's thread pool, so the tests wait for an event before they look at its effects.
 */
#include <thread>

#include "ble/characteristics.hpp"
#include "ble/connection_commands.hpp"
#include "ble/connection_task.hpp"
#include "ble/link_setup.hpp"
#include "ble/scan_commands.hpp"
#include "ble_rig.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace quellmora::ble::testing;
using namespace std::chrono_literals;

namespace {

// The texts of the "Connecting" events in the order a connect sends them. A connect that fails
// part way has sent a prefix of this list, which connecting_steps() builds; its `count` must not
// exceed the four entries.
const char* const kConnectingSteps[] = {"停止扫描", "建立连接", "发现服务", "订阅心率"};

std::vector<Json> connecting_steps(const std::string& id, std::size_t count) {
  std::vector<Json> steps;
  for (std::size_t i = 0; i < count; ++i) {
    steps.push_back(connection_state("Connecting", id, kConnectingSteps[i]));
  }
  return steps;
}

Json subscribed(const std::string& id) {
  return connection_state("Subscribed", id, "已订阅 Heart Rate Measurement");
}

// The identifier is optional because a disconnect asked for by the user is reported without one.
Json disconnected(std::optional<std::string> id, std::string reason) {
  return connection_state("Disconnected", std::move(id), std::move(reason));
}

AdapterEvent disconnect_event(const std::string& id) {
  AdapterEvent event;
  event.kind = AdapterEvent::Kind::kDisconnected;
  event.peripheral_id = id;
  return event;
}

// The connected sensor sends one 8-bit measurement; waits for its event.
bool deliver(BleRig& rig, MemoryPeripheral& sensor, std::uint8_t bpm) {
  // The count is taken before the push: the task may handle the measurement at once, and a count
  // taken afterwards would already include it and wait for one more.
  auto before = rig.app->count("ble://heart-rate");
  sensor.push_notification(BleRig::measurement({0x00, bpm}));
  return rig.app->wait_for_count("ble://heart-rate", before + 1);
}

// The connect asks once; the task's first link check, due at once, asks again.
bool wait_for_first_link_check(MemoryPeripheral& sensor) {
  // Polls for about 3 s, 300 rounds of 10 ms, and then gives up so that a stuck task fails the
  // test instead of hanging it.
  for (int i = 0; i < 300; ++i) {
    if (sensor.script().calls(PeripheralOp::kIsConnected) >= 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A task ends at its next wait after being cancelled; it then releases its notification stream.
bool wait_until_task_ended(MemoryPeripheral& sensor) {
  for (int i = 0; i < 300; ++i) {
    if (sensor.open_notification_streams() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool has_connection_task(BleRig& rig) {
  return rig.ble->lock()->connection_task.has_value();
}

}  // namespace

TEST(ConnectionStateRecord, JsonIsCompactWithKeysInOrderAndNullForAbsentValues) {
  EXPECT_EQ(to_json(ConnectionStatePayload{"Disconnected", {}, {}}).dump(),
            R"({"state":"Disconnected","device_id":null,"message":null})");
  EXPECT_EQ(to_json(ConnectionStatePayload{"Connecting", "a", "建立连接"}).dump(),
            R"({"state":"Connecting","device_id":"a","message":"建立连接"})");
}

TEST(ConnectDevice, ReportsEveryStepAndRecordsTheConnection) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  // A running scan gives the first step something to stop. Its events are cleared so that the log
  // below holds the connect's own.
  ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());
  rig.app->clear();

  auto result = rig.connect(sensor_id(1));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, subscribed(sensor_id(1)));

  auto expected = connecting_steps(sensor_id(1), 4);
  expected.push_back(subscribed(sensor_id(1)));
  EXPECT_EQ(rig.app->payloads("ble://connection-state"), expected);
  // As many events in total as connection states: the connect itself sends nothing to the panel.
  EXPECT_EQ(rig.app->names().size(), expected.size());

  EXPECT_FALSE(rig.adapter->scanning());
  EXPECT_FALSE(rig.ble->lock()->scan_task);
  // The scan task was cancelled, not waited for, so it gets a moment to let go of its event
  // stream.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.adapter->open_event_streams(), 1u);  // the connection's; the scan's is gone
  EXPECT_EQ(sensor->last_connect_limit(), 10s);
  EXPECT_EQ(sensor->last_discovery_limit(), 10s);
  EXPECT_EQ(sensor->subscribed(), std::vector<Uuid>{std::string(gatt::kHeartRateMeasurement)});
  EXPECT_EQ(rig.connected_device_id(), sensor_id(1));
  EXPECT_EQ(rig.ble->lock()->connected_peripheral, PeripheralPtr(sensor));
  EXPECT_TRUE(has_connection_task(rig));
}

TEST(ConnectDevice, SkipsTheConnectForALinkTheSystemAlreadyHolds) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  sensor->set_connected(true);
  rig.connect_or_fail(sensor_id(1));
  // The sensor reports a link before the connect begins, so no connect request goes out, but the
  // step is still announced and the rest follows as usual.
  EXPECT_EQ(sensor->script().calls(PeripheralOp::kConnect), 0);
  EXPECT_EQ(rig.app->payloads("ble://connection-state")[1],
            connection_state("Connecting", sensor_id(1), "建立连接"));
}

TEST(ConnectDevice, StopsAtTheFirstFailingStepAndLeavesTheEarlierConnectionAlone) {
  using Target = std::function<MemoryPeripheralPtr(BleRig&)>;
  // Builds a target whose sensor fails at one operation. The returned function copies the
  // operation and the text, because it runs later, from the table, once the case has its rig.
  auto sensor_failing = [](PeripheralOp op, std::string description) -> Target {
    return [=](BleRig& rig) {
      auto sensor = rig.add_sensor(sensor_id(2));
      sensor->script().fail(op, description);
      return sensor;
    };
  };
  // Here the adapter fails instead. The script is set when the target is built, which must come
  // after the earlier connection, or that one would fail too.
  auto adapter_failing = [](AdapterOp op, std::string description) -> Target {
    return [=](BleRig& rig) {
      rig.adapter->script().fail(op, description);
      return rig.add_sensor(sensor_id(2));
    };
  };
  // The characteristic is present but can only be read, so the search for a notifiable one finds
  // nothing.
  Target without_notify = [](BleRig& rig) {
    auto sensor = rig.add_peripheral(sensor_id(2), heart_rate_properties("Pulse", -60));
    sensor->add_characteristic({std::string(gatt::kHeartRateMeasurement),
                                std::string(gatt::kHeartRateService), property::kRead});
    return sensor;
  };
  // `steps_sent` is how many "Connecting" events go out before the error, counting the step that
  // fails. The link query and the connect both belong to step 2, and the last three failures to
  // step 4. `target_id` differs from the added sensor just for the unknown device, whose scripted
  // failure is therefore not reached.
  struct Case {
    const char* what;
    Target target;
    std::string error;
    std::size_t steps_sent;
    std::string target_id = sensor_id(2);
  };
  const Case cases[] = {
      {"unknown device", sensor_failing(PeripheralOp::kConnect, "unused"),
       "未找到所选设备，请重新扫描", 0, sensor_id(99)},
      {"device list", adapter_failing(AdapterOp::kPeripherals, "bus down"),
       "读取设备列表失败: bus down", 0},
      {"link query", sensor_failing(PeripheralOp::kIsConnected, "no answer"),
       "读取连接状态失败: no answer", 2},
      {"connect", sensor_failing(PeripheralOp::kConnect, "timed out after 10000 ms"),
       "连接失败: timed out after 10000 ms", 2},
      {"discovery", sensor_failing(PeripheralOp::kDiscoverServices, "gatt error"),
       "发现服务失败: gatt error", 3},
      {"no notifiable measurement", without_notify, "未找到 Heart Rate Measurement 通知特征 0x2A37",
       3},
      {"subscribe", sensor_failing(PeripheralOp::kSubscribe, "not permitted"),
       "订阅心率通知失败: not permitted", 4},
      {"notification stream", sensor_failing(PeripheralOp::kNotifications, "no stream"),
       "创建通知流失败: no stream", 4},
      {"adapter events", adapter_failing(AdapterOp::kEvents, "no events"),
       "监听连接事件失败: no events", 4},
  };
  for (const auto& c : cases) {
    BleRig rig;
    auto earlier = rig.add_sensor(sensor_id(1));
    rig.connect_or_fail(sensor_id(1));
    // Makes sure there is a latest sample, so that finding it gone or kept further down means
    // something.
    ASSERT_TRUE(deliver(rig, *earlier, 70));
    auto sensor = c.target(rig);
    rig.app->clear();

    auto result = rig.connect(c.target_id);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_EQ(rig.app->payloads("ble://connection-state"),
              connecting_steps(c.target_id, c.steps_sent))
        << c.what;
    EXPECT_EQ(rig.app->names().size(), c.steps_sent) << c.what;
    // A connect that fails does not ask the new sensor to disconnect, even when its link was
    // already up.
    EXPECT_EQ(sensor->script().calls(PeripheralOp::kDisconnect), 0) << c.what;
    // Once the device was found, the latest sample is gone.
    EXPECT_EQ(rig.latest_sample().is_null(), c.steps_sent > 0) << c.what;
    // The earlier connection's record stays, and its task still delivers.
    EXPECT_EQ(rig.connected_device_id(), sensor_id(1)) << c.what;
    EXPECT_EQ(rig.ble->lock()->connected_peripheral, PeripheralPtr(earlier)) << c.what;
    rig.adapter->script().succeed(AdapterOp::kPeripherals);
    // A value of 71 arriving now shows that the earlier task was not cancelled: replacing it has
    // to wait until the new connection is complete.
    EXPECT_TRUE(deliver(rig, *earlier, 71)) << c.what;
  }
}

TEST(ConnectDevice, TriesAgainAfterTransientFailuresAndSaysWhatTheUserCanDo) {
  using Kind = ConnectError::Kind;
  const ConnectError aborted{Kind::kTransient, "le-connection-abort-by-local"};
  const ConnectError no_answer{Kind::kTimedOut, "Connect timed out after 10000 ms"};
  struct Case {
    const char* what;
    std::deque<ConnectError> failures;
    bool advertising;
    std::optional<std::string> error;  // none: connected
    int attempts;
  };
  // The sensor uses up one entry of `failures` per connect and succeeds once they are gone, so two
  // transient failures make three attempts. The other kinds end the connect at once. A timeout
  // gets a different text depending on whether the sensor is being heard: one that advertises but
  // does not answer is reported with kTakenElsewhereText.
  const Case cases[] = {
      {"one transient failure", {aborted}, true, std::nullopt, 2},
      {"two transient failures", {aborted, aborted}, true, std::nullopt, 3},
      {"a permanent failure",
       {{Kind::kPermanent, "Page Timeout"}},
       true,
       "连接失败: Page Timeout",
       1},
      {"a stale bond",
       {{Kind::kAuthentication, "Connect failed: Authentication Failed"}},
       true,
       kStaleBondText,
       1},
      {"no answer from an advertising sensor", {no_answer}, true, kTakenElsewhereText, 1},
      {"no answer from a sensor not heard",
       {no_answer},
       false,
       "连接失败: Connect timed out after 10000 ms",
       1},
      {"a transient failure, then a stale bond",
       {aborted, {Kind::kAuthentication, "refused"}},
       true,
       kStaleBondText,
       2},
  };
  for (const auto& c : cases) {
    BleRig rig;
    auto sensor = rig.add_sensor(sensor_id(1));
    auto properties = heart_rate_properties("Pulse", -60);
    // Set explicitly, since the two timeout cases differ in this property alone.
    properties.in_range = c.advertising;
    sensor->set_properties(properties);
    sensor->fail_connects(c.failures);

    auto result = rig.connect(sensor_id(1));
    EXPECT_EQ(sensor->script().calls(PeripheralOp::kConnect), c.attempts) << c.what;
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error();
      // Later attempts keep within what is left of the first one's limit.
      EXPECT_LT(sensor->last_connect_limit(), 10s) << c.what;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error(), *c.error) << c.what;
  }
}

TEST(ConnectDevice, TransientFailuresAreTriedAgainOnlyWithinTheLimit) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  // Far more failures than fit into the limit, so time ends the attempts, not a sensor that
  // finally accepts.
  sensor->fail_connects(std::deque<ConnectError>(
      100, ConnectError{ConnectError::Kind::kTransient, "le-connection-abort-by-local"}));
  auto started = async::Clock::now();
  auto linked = rig.run(ensure_link(*sensor, 1s));
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(), "连接失败: le-connection-abort-by-local");
  // The limit of 1 s covers all attempts and the pauses between them, with half a second to spare
  // for a slow machine. Two to four attempts show that it does retry, but not in a tight loop. The
  // error is the text of the failed attempts, not one about the limit.
  EXPECT_LT(async::Clock::now() - started, 1500ms);
  EXPECT_GE(sensor->script().calls(PeripheralOp::kConnect), 2);
  EXPECT_LE(sensor->script().calls(PeripheralOp::kConnect), 4);
}

TEST(ConnectionTask, DeliversEveryMeasurementToThePanelTheStateAndTheFrontEndInOrder) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  EXPECT_TRUE(rig.latest_sample().is_null());
  rig.connect_or_fail(sensor_id(1));
  rig.app->clear();

  sensor->push_notification(
      {std::string(gatt::kBatteryLevel), {0x00, 0x50}});         // other characteristic
  // Flag bit 0 announces a 16-bit rate but one byte follows, so the measurement is dropped without
  // an event.
  sensor->push_notification(BleRig::measurement({0x01, 0x48}));  // too short
  sensor->push_notification(  // every field: the next sample must not keep any of them
      BleRig::measurement({0x1F, 0x2C, 0x01, 0x05, 0x00, 0x00, 0x04, 0x00, 0x04, 0x10}));
  sensor->push_notification(BleRig::measurement({0x00, 0x00}));
  // The front-end event is the last thing sent for a sample, so after the second one the log is
  // complete: two samples with a panel entry and an event each, and nothing for the first two
  // notifications.
  ASSERT_TRUE(rig.app->wait_for_count("ble://heart-rate", 2));

  auto log = rig.app->log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].name, kPanelItemBpm);
  EXPECT_EQ(log[0].payload, 300);
  EXPECT_EQ(log[1].name, "ble://heart-rate");
  EXPECT_EQ(log[1].payload["contact"], "on");
  EXPECT_EQ(log[1].payload["energy_kj"], 5);
  EXPECT_EQ(log[1].payload["rr_1024"], Json::parse("[1024,1024]"));
  EXPECT_EQ(log[2].payload, 0);
  auto sample = log[3].payload;
  // The time can't be known in advance, so it is taken from the sample itself to compare the exact
  // text and key order; the check after this one holds it to within 5 s of the wall clock.
  EXPECT_EQ(sample.dump(), R"({"bpm":0,"timestamp_ms":)" +
                               std::to_string(sample["timestamp_ms"].get<std::uint64_t>()) +
                               R"(,"device_id":")" + sensor_id(1) +
                               R"(","contact":"unsupported","energy_kj":null,"rr_1024":[]})");
  EXPECT_NEAR(static_cast<double>(sample["timestamp_ms"].get<std::uint64_t>()),
              static_cast<double>(wall_clock_millis()), 5000.0);
  EXPECT_EQ(rig.latest_sample(), sample);
}

TEST(ConnectionTask, APanelShowsWaitingWhileTheSensorIsOffTheSkinAndItsValueOnceWornAgain) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  rig.connect_or_fail(sensor_id(1));
  rig.app->clear();

  // Flags bits 1-2: 3 on the skin, 2 off it, 0 a sensor that cannot tell.
  const std::vector<std::uint8_t> values[] = {{0x06, 72}, {0x04, 0},  {0x04, 65},
                                              {0x00, 70}, {0x04, 68}, {0x06, 74}};
  for (const auto& value : values) sensor->push_notification(BleRig::measurement(value));
  ASSERT_TRUE(rig.app->wait_for_count("ble://heart-rate", std::size(values)));

  std::vector<Json> panel;
  for (const auto& entry : rig.app->log()) {
    if (entry.name == kPanelItemBpm) panel.push_back(entry.payload);
    if (entry.name == kPanelItemWaiting) panel.push_back("waiting");
  }
  // One entry per measurement. The third carries a rate of 65 but has the sensor off the skin, so
  // the number is held back. The fourth cannot tell about contact and shows its 70.
  EXPECT_EQ(panel, (std::vector<Json>{72, "waiting", "waiting", 70, "waiting", 74}));
  // The samples themselves still reach the front end and the outputs as they came.
  auto samples = rig.app->payloads("ble://heart-rate");
  EXPECT_EQ(samples[2]["bpm"], 65);
  EXPECT_EQ(samples[2]["contact"], "off");
}

TEST(ConnectionTask, LosesNoNotificationUnderABurst) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  rig.connect_or_fail(sensor_id(1));
  rig.app->clear();

  constexpr int kCount = 5000;
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) {
      // The rate is the running number as a 16-bit little-endian value: 4999 is 0x1387, sent as
      // 0x87, 0x13. Comparing each sample with its index then catches a lost, repeated or swapped
      // one.
      sensor->push_notification(BleRig::measurement({0x01, std::uint8_t(i), std::uint8_t(i >> 8)}));
    }
  });
  // Adapter events and link checks interleave with the burst.
  for (int i = 0; i < 50; ++i) rig.adapter->push_event(disconnect_event(sensor_id(2)));
  // Joined before the first assertion that can leave the test, since destroying a thread that is
  // still joinable ends the program.
  sender.join();
  ASSERT_TRUE(rig.app->wait_for_count("ble://heart-rate", kCount, 10s));
  auto samples = rig.app->payloads("ble://heart-rate");
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(samples[i]["bpm"], i);
}

TEST(ConnectionTask, EndsTheLinkAndReportsItOnceWhenTheLinkOrTheStreamEnds) {
  // `disconnect_requests` tells whether the core still asks the sensor to disconnect. After a
  // disconnect event or an ended stream the in-memory link is still up, so it is dropped with one
  // request. When the link check finds no link or gets no answer, none is sent.
  struct Case {
    const char* what;
    std::function<void(BleRig&, MemoryPeripheral&)> end;
    std::string reason;
    int disconnect_requests;
  };
  const Case cases[] = {
      {"disconnect event",
       [](BleRig& rig, MemoryPeripheral&) {
         rig.adapter->push_event(disconnect_event(sensor_id(1)));
       },
       "设备连接已断开", 1},
      {"link check finds no link",
       [](BleRig&, MemoryPeripheral& sensor) { sensor.set_connected(false); }, "设备连接已断开", 0},
      {"link check fails",
       [](BleRig&, MemoryPeripheral& sensor) {
         sensor.script().fail(PeripheralOp::kIsConnected, "no answer");
       },
       "设备连接已断开", 0},
      {"notification stream ends",
       [](BleRig&, MemoryPeripheral& sensor) { sensor.end_notifications(); }, "心率通知流已结束",
       1},
  };
  for (const auto& c : cases) {
    BleRig rig;
    auto sensor = rig.add_sensor(sensor_id(1));
    rig.connect_or_fail(sensor_id(1));
    ASSERT_TRUE(deliver(rig, *sensor, 72));
    rig.app->clear();

    c.end(rig, *sensor);
    // Link checks are a second apart, so 2.5 s leaves room for the next one to notice the change.
    ASSERT_TRUE(rig.app->wait_for_count("ble://connection-state", 1, 2500ms)) << c.what;
    // The panel turns idle before the front end hears of the disconnect, and each happens once.
    EXPECT_EQ(rig.app->names(),
              (std::vector<std::string>{kPanelItemIdle, "ble://connection-state"}))
        << c.what;
    EXPECT_EQ(rig.app->payloads("ble://connection-state")[0], disconnected(sensor_id(1), c.reason))
        << c.what;
    EXPECT_EQ(sensor->script().calls(PeripheralOp::kDisconnect), c.disconnect_requests) << c.what;
    {
      // One lock for all four reads gives a consistent view. The block ends it early, because the
      // core's tasks take the same lock.
      auto state = rig.ble->lock();
      EXPECT_FALSE(state->connected_device_id) << c.what;
      EXPECT_FALSE(state->connected_peripheral) << c.what;
      EXPECT_FALSE(state->connection_task) << c.what;
      EXPECT_FALSE(state->latest_sample) << c.what;
    }
    // The task has ended: nothing more is delivered or reported.
    sensor->push_notification(BleRig::measurement({0x00, 80}));
    // Time for a task that wrongly lived on to handle the notification; the two entries from the
    // disconnect must stay the only ones.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rig.app->log().size(), 2u) << c.what;
  }
}

TEST(ConnectionTask, IgnoresADisconnectAboutAnotherPeripheralAndTheEndOfAdapterEvents) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  rig.connect_or_fail(sensor_id(1));
  rig.adapter->push_event(disconnect_event(sensor_id(2)));
  rig.adapter->end_events();
  // Gives the task time to take in both events before the sensor sends again.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(deliver(rig, *sensor, 90));
  EXPECT_EQ(rig.connected_device_id(), sensor_id(1));
  // Four steps and the final "Subscribed" from the connect: neither event added a state.
  EXPECT_EQ(rig.app->count("ble://connection-state"), 5u);

  // Without adapter events the link check still notices the lost link.
  sensor->set_connected(false);
  ASSERT_TRUE(rig.app->wait_for_count("ble://connection-state", 6, 2500ms));
  EXPECT_EQ(rig.app->payloads("ble://connection-state").back(),
            disconnected(sensor_id(1), "设备连接已断开"));
}

TEST(ConnectionTask, AConnectionReplacedByANewerOneSendsNothingMore) {
  BleRig rig;
  auto first = rig.add_sensor(sensor_id(1));
  auto second = rig.add_sensor(sensor_id(2));
  rig.connect_or_fail(sensor_id(1));
  rig.connect_or_fail(sensor_id(2));
  ASSERT_TRUE(deliver(rig, *second, 64));
  rig.app->clear();

  first->push_notification(BleRig::measurement({0x00, 99}));
  rig.adapter->push_event(disconnect_event(sensor_id(1)));
  first->end_notifications();
  first->set_connected(false);
  // Longer than the second between link checks, so an old task still running would also have
  // noticed the missing link.
  std::this_thread::sleep_for(1200ms);

  EXPECT_TRUE(rig.app->log().empty());
  // The replacing connect does not ask the earlier sensor to disconnect either; it just ends that
  // sensor's task.
  EXPECT_EQ(first->script().calls(PeripheralOp::kDisconnect), 0);
  EXPECT_EQ(rig.connected_device_id(), sensor_id(2));
  EXPECT_EQ(rig.latest_sample()["bpm"], 64);
  EXPECT_TRUE(deliver(rig, *second, 65));
}

TEST(MarkConnectionDisconnected, LeavesANewerConnectionsRecordAlone) {
  BleRig rig;
  auto first = rig.add_sensor(sensor_id(1));
  rig.add_sensor(sensor_id(2));
  rig.connect_or_fail(sensor_id(2));
  rig.app->clear();
  // The older sensor still has a link, so the call below has something to drop even though the
  // shared record names another device.
  first->set_connected(true);

  // Called directly, as the task of an older connection would on finding its link lost. It drops
  // that sensor's link, but the record, the task and the reports belong to the newer connection,
  // so it leaves them alone and sends nothing.
  rig.run(mark_connection_disconnected(rig.app, rig.ble, first, sensor_id(1), "设备连接已断开",
                                       std::make_shared<async::StopGate>()));
  EXPECT_EQ(first->script().calls(PeripheralOp::kDisconnect), 1);
  EXPECT_EQ(rig.connected_device_id(), sensor_id(2));
  EXPECT_TRUE(has_connection_task(rig));
  EXPECT_TRUE(rig.app->log().empty());
}

TEST(DisconnectDevice, DropsTheLinkClearsTheRecordAndReportsTheUser) {
  struct Case {
    const char* what;
    bool connect_first;
    bool link_up;
  };
  // The command gives the same answer and the same two events in all three cases, even with
  // nothing connected. The disconnect request is the only difference: it goes out when there is a
  // link to drop.
  const Case cases[] = {
      {"connected", true, true},
      {"link already gone", true, false},
      {"nothing connected", false, false},
  };
  for (const auto& c : cases) {
    BleRig rig;
    auto sensor = rig.add_sensor(sensor_id(1));
    if (c.connect_first) {
      rig.connect_or_fail(sensor_id(1));
      // A sample handled after the first link check means that check has its answer, so the
      // next one is a second away and cannot see the link change below.
      ASSERT_TRUE(wait_for_first_link_check(*sensor));
      ASSERT_TRUE(deliver(rig, *sensor, 72));
      sensor->set_connected(c.link_up);
    }
    rig.app->clear();

    auto result = rig.run(disconnect_device(rig.app, rig.ble));
    // No device identifier, even when a device was connected, unlike the disconnects that the task
    // reports.
    auto user = disconnected(std::nullopt, "用户手动断开");
    ASSERT_TRUE(result.has_value()) << c.what;
    EXPECT_EQ(*result, user) << c.what;
    EXPECT_EQ(rig.app->names(),
              (std::vector<std::string>{kPanelItemIdle, "ble://connection-state"}))
        << c.what;
    EXPECT_EQ(rig.app->payloads("ble://connection-state")[0], user) << c.what;
    EXPECT_EQ(sensor->script().calls(PeripheralOp::kDisconnect), c.link_up ? 1 : 0) << c.what;
    EXPECT_FALSE(rig.connected_device_id()) << c.what;
    EXPECT_FALSE(has_connection_task(rig)) << c.what;
    EXPECT_TRUE(rig.latest_sample().is_null()) << c.what;

    // The cancelled task ends without reporting anything more.
    ASSERT_TRUE(wait_until_task_ended(*sensor)) << c.what;
    EXPECT_EQ(rig.app->log().size(), 2u) << c.what;
  }
}

TEST(DisconnectDevice, AFailedRequestStillForgetsTheConnectionAndTurnsThePanelIdle) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  rig.connect_or_fail(sensor_id(1));
  ASSERT_TRUE(deliver(rig, *sensor, 72));
  sensor->script().fail(PeripheralOp::kDisconnect, "busy");
  rig.app->clear();

  // The caller gets the error, yet the record is cleared and the task cancelled as in a successful
  // disconnect. No state event goes out, so the panel entry is the only one in the log.
  EXPECT_EQ(rig.run(disconnect_device(rig.app, rig.ble)).error(), "断开连接失败: busy");
  EXPECT_EQ(rig.app->names(), std::vector<std::string>{kPanelItemIdle});
  EXPECT_FALSE(rig.connected_device_id());
  EXPECT_TRUE(rig.latest_sample().is_null());
  EXPECT_FALSE(rig.ble->lock()->connected_peripheral);
  EXPECT_FALSE(has_connection_task(rig));
  ASSERT_TRUE(wait_until_task_ended(*sensor));
  sensor->push_notification(BleRig::measurement({0x00, 73}));
  EXPECT_EQ(rig.app->names(), std::vector<std::string>{kPanelItemIdle});
}

TEST(ConnectionTask, ACancelledTaskShowsNothingMoreOnceTheCommandReturned) {
  struct Case {
    const char* what;
    std::function<void(BleRig&)> supersede;
  };
  const Case cases[] = {
      {"disconnect",
       [](BleRig& rig) { ASSERT_TRUE(rig.run(disconnect_device(rig.app, rig.ble))); }},
      {"replacing connect", [](BleRig& rig) { rig.connect_or_fail(sensor_id(2)); }},
  };
  for (const auto& c : cases) {
    BleRig rig;
    auto first = rig.add_sensor(sensor_id(1));
    rig.add_sensor(sensor_id(2));
    rig.connect_or_fail(sensor_id(1));
    // A backlog behind a slow panel: draining it would take seconds.
    rig.app->panel_item_delay = 5ms;
    // 600 samples at 5 ms each take at least 3 s to show, far longer than the command needs.
    constexpr int kBacklog = 600;
    for (int i = 0; i < kBacklog; ++i) first->push_notification(BleRig::measurement({0x00, 90}));
    // The first sample has come through, so the task is in the middle of the backlog when it is
    // superseded.
    ASSERT_TRUE(rig.app->wait_for_count("ble://heart-rate", 1)) << c.what;

    c.supersede(rig);
    // Whatever the old task was still showing must be in the log by the time the command returns;
    // this copy marks that point.
    auto at_return = rig.app->log();
    // The link goes as well, which a running task would report as "Disconnected".
    first->set_connected(false);
    first->end_notifications();
    ASSERT_TRUE(wait_until_task_ended(*first)) << c.what;
    rig.app->panel_item_delay = 0ms;

    EXPECT_EQ(rig.app->log().size(), at_return.size()) << c.what;
    // Fewer than half of the 600 were delivered: the rest of the backlog is dropped, not drained
    // before the command returns.
    EXPECT_LT(rig.app->count("ble://heart-rate"), std::size_t(kBacklog / 2)) << c.what;
    for (const auto& state : rig.app->payloads("ble://connection-state")) {
      EXPECT_NE(state, disconnected(sensor_id(1), "设备连接已断开")) << c.what;
      EXPECT_NE(state, disconnected(sensor_id(1), "心率通知流已结束")) << c.what;
    }
    // After a disconnect there is no latest sample. After a replacement there is none or one from
    // the new sensor, so the old task must not store a sample late.
    auto latest = rig.latest_sample();
    EXPECT_TRUE(latest.is_null() || latest["device_id"] == sensor_id(2)) << c.what;
  }
}

TEST(ConnectionTask, ASilentLinkedSensorShowsAsWaitingIsSubscribedAfreshAndGoesOnWithItsValues) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  rig.connect_or_fail(sensor_id(1));
  ASSERT_TRUE(deliver(rig, *sensor, 72));
  auto silent_since = std::chrono::steady_clock::now();

  ASSERT_TRUE(rig.app->wait_for_count(kPanelItemWaiting, 1, 8s));
  auto waited = std::chrono::steady_clock::now() - silent_since;
  // Silence counts after about 5 s and is noticed by a check that comes once a second, hence the
  // wider upper bound. The lower bound is a little under 5 s because the sample was handled
  // shortly before the time was taken.
  EXPECT_GE(waited, 4900ms);
  EXPECT_LE(waited, 6500ms);
  EXPECT_EQ(rig.app->names().back(), kPanelItemWaiting);
  // In the same check the subscription is renewed: off, then on again.
  for (int i = 0; i < 300 && sensor->script().calls(PeripheralOp::kSubscribe) < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(sensor->script().calls(PeripheralOp::kUnsubscribe), 1);
  EXPECT_EQ(sensor->script().calls(PeripheralOp::kSubscribe), 2);
  EXPECT_EQ(sensor->subscribed(), std::vector<Uuid>{std::string(gatt::kHeartRateMeasurement)});

  ASSERT_TRUE(deliver(rig, *sensor, 74));
  auto log = rig.app->log();
  // The panel entry comes just before the front-end event, which is the last in the log. The first
  // value after the renewal replaces the waiting display without a reconnect.
  EXPECT_EQ(log[log.size() - 2].name, kPanelItemBpm);
  EXPECT_EQ(log[log.size() - 2].payload, 74);
  // Values keep coming past the renewal's grace: no second renewal, and the link stays.
  for (int i = 0; i < 7; ++i) {
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(deliver(rig, *sensor, 76));
  }
  EXPECT_EQ(rig.app->count(kPanelItemWaiting), 1u);
  EXPECT_EQ(sensor->script().calls(PeripheralOp::kUnsubscribe), 1);
  EXPECT_EQ(rig.connected_device_id(), sensor_id(1));
  EXPECT_EQ(rig.app->count("ble://connection-state"), 5u);  // the connect's own only
}

TEST(ConnectionTask, AStreamStillSilentAfterTheRenewalCountsAsALostLink) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  rig.connect_or_fail(sensor_id(1));
  // No value is sent at all in this test, so the silence counts from the connection itself, not
  // from a first sample.
  auto silent_since = std::chrono::steady_clock::now();
  rig.app->clear();

  ASSERT_TRUE(rig.app->wait_for_count("ble://connection-state", 1, 15s));
  auto waited = std::chrono::steady_clock::now() - silent_since;
  EXPECT_EQ(rig.app->payloads("ble://connection-state")[0],
            disconnected(sensor_id(1), "设备已停止发送心率数据"));
  // About 5 s until the renewal and as long again for it to take effect. One unsubscribe shows
  // that the renewal is tried once before the link is given up.
  EXPECT_GE(waited, 9900ms);
  EXPECT_EQ(sensor->script().calls(PeripheralOp::kUnsubscribe), 1);
  // The sensor still holds the link: it is dropped, so that a reconnect starts afresh.
  EXPECT_EQ(sensor->script().calls(PeripheralOp::kDisconnect), 1);
  EXPECT_FALSE(rig.connected_device_id());
}

TEST(FindCharacteristic, TakesTheFirstWithTheUuidAndEveryRequiredBit) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  const std::string battery(gatt::kBatteryLevel);
  // The service identifiers "a", "b" and "c" serve as labels that tell which of three
  // characteristics with the same UUID was picked.
  sensor->add_characteristic({battery, "a", property::kNotify});
  sensor->add_characteristic({battery, "b", property::kRead | property::kNotify});
  sensor->add_characteristic({battery, "c", property::kRead});
  EXPECT_FALSE(find_characteristic(*sensor, battery, std::nullopt));  // nothing discovered yet
  ASSERT_TRUE(rig.run(sensor->discover_services(1s)).has_value());

  EXPECT_EQ(find_characteristic(*sensor, battery, std::nullopt)->service_uuid, "a");
  // "a" comes first but can't be read, and "c" can be read but comes later, so "b" is the match.
  // Without a required property the first one, "a", is enough.
  EXPECT_EQ(find_characteristic(*sensor, battery, property::kRead)->service_uuid, "b");
  EXPECT_EQ(
      find_characteristic(*sensor, battery, property::kRead | property::kNotify)->service_uuid,
      "b");
  EXPECT_FALSE(find_characteristic(*sensor, battery, property::kIndicate));
  EXPECT_FALSE(find_characteristic(*sensor, gatt::kModelNumber, std::nullopt));
}

TEST(ConnectionTask, ALinkLostBeforeTheConnectionIsRecordedIsStillReported) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  // The link drops while subscribing, after the last step that looks at it.
  sensor->script().delay(PeripheralOp::kSubscribe, 100ms);
  std::thread drop([&] {
    // The fourth event announces the subscribe step, which then takes 100 ms, so the link drops
    // while the connect is inside it.
    rig.app->wait_for_count("ble://connection-state", 4);
    sensor->set_connected(false);
  });
  auto result = rig.connect(sensor_id(1));
  drop.join();
  // The connect does not look at the link again and still succeeds. It is the new task's first
  // link check that finds the loss.
  ASSERT_TRUE(result.has_value()) << result.error();

  // Four steps, "Subscribed", then the disconnect as the sixth event: the loss is reported after
  // the success, not in place of it.
  ASSERT_TRUE(rig.app->wait_for_count("ble://connection-state", 6, 2500ms));
  EXPECT_EQ(rig.app->payloads("ble://connection-state")[5],
            disconnected(sensor_id(1), "设备连接已断开"));
  EXPECT_FALSE(rig.connected_device_id());
  EXPECT_FALSE(has_connection_task(rig));
}
