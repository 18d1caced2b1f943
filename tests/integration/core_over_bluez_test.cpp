// The heart-rate core through the BlueZ backend against the simulated BlueZ: what a user's scan,
// connection and link loss send to the pages.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "ble/ble_runtime.hpp"
#include "ble/connection_commands.hpp"
#include "ble/device_info.hpp"
#include "ble/link_setup.hpp"
#include "ble/measurement.hpp"
#include "ble/recording_app.hpp"
#include "ble/scan_commands.hpp"
#include "bluez/simulator.hpp"
#include "events/event_names.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/bluez/bluez_central.hpp"

using namespace quellmora;
using namespace std::chrono_literals;
using ble::Json;

namespace {

// Runs the real commands against the simulated BlueZ and records what they publish. The test's
// thread stays outside the pool: run() blocks it while the coroutines work on the pool's threads,
// and simulator_ plays the sensors' side.
class CoreOverBluez : public ::testing::Test {
 protected:
  // Tests pause notifications, set failure modes and add sensors, none of which the next test may
  // inherit.
  void SetUp() override { simulator_.reset(); }

  // Gives each command a strand of its own on the pool and waits for its result. After 30 s it
  // aborts the process, since merely returning would leave the coroutine running on members that
  // the fixture is about to destroy.
  Result<Json> run(ble::Task<Result<Json>> command) {
    auto future =
        asio::co_spawn(asio::make_strand(pool_.executor()), std::move(command), asio::use_future);
    if (future.wait_for(30s) != std::future_status::ready) std::abort();  // a hang is a failure
    return future.get();
  }

  std::vector<std::string> connection_messages() const {
    std::vector<std::string> messages;
    for (const auto& payload : app_->payloads(events::kConnectionState))
      messages.push_back(payload["state"].get<std::string>() + "/" +
                         payload["message"].get<std::string>());
    return messages;
  }

  // Scans until `count` sensors are listed or five seconds pass.
  Result<Json> scan_for_sensors(std::size_t count) {
    // The reply to starting a scan is itself a device list, so sensors known at once cost no wait.
    auto listed = run(ble::start_scan(app_, state_));
    for (int poll = 0; poll < 10 && listed && listed->size() < count; ++poll) {
      std::this_thread::sleep_for(500ms);
      listed = run(ble::get_devices(state_));
    }
    // Running out of time is no error: the list may be shorter than `count`, so callers check its
    // size.
    return listed;
  }

  // Declared before state_, which takes its executor, and therefore destroyed after it.
  async::ThreadPool pool_{2};
  quellmora::testing::SimulatorControl simulator_;
  ble::SharedBleRuntimePtr state_ = std::make_shared<ble::SharedBleRuntime>(
      ble::make_bluez_central(pool_.executor()), pool_.executor());
  std::shared_ptr<ble::testing::RecordingApp> app_ = std::make_shared<ble::testing::RecordingApp>();
};

TEST_F(CoreOverBluez, ScanConnectStreamReadAndLoseTheLink) {
  auto listed = scan_for_sensors(2);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u) << listed->dump();  // the lamp is no heart-rate sensor
  EXPECT_EQ((*listed)[0]["name"], "Quellmora HR");  // -48 dBm before -67 dBm
  EXPECT_EQ((*listed)[1]["name"], "Pulse Strap");
  std::string id = (*listed)[0]["id"];

  // Drops what the scan published, so that the messages compared below are those of connecting
  // alone.
  app_->clear();
  auto connected = run(ble::connect_device(app_, state_, id));
  ASSERT_TRUE(connected) << connected.error();
  // The order is part of the check. The texts read: stop scanning, establish the connection,
  // discover services, subscribe to the heart rate, and at last subscribed.
  EXPECT_EQ(connection_messages(),
            (std::vector<std::string>{"Connecting/停止扫描", "Connecting/建立连接",
                                      "Connecting/发现服务", "Connecting/订阅心率",
                                      "Subscribed/已订阅 Heart Rate Measurement"}));

  // Bit 0 of the first byte announces a 16-bit rate, low byte first: 0x2C, 0x01 is 0x012C = 300.
  // Read as a single byte it would be 44.
  simulator_.send_measurement(quellmora::testing::kSensorA, {0x01, 0x2C, 0x01});
  // Searches the whole log for 300, because the simulated sensor also sends measurements of its
  // own in between.
  ASSERT_TRUE(app_->wait_until(
      [](const auto& log) {
        return std::ranges::any_of(log, [](const auto& entry) {
          return entry.name == "ble://heart-rate" && entry.payload["bpm"] == 300;
        });
      },
      5s));

  auto battery = run(ble::read_battery(state_, id));
  ASSERT_TRUE(battery) << battery.error();
  EXPECT_EQ(battery->dump(), R"({"device_id":")" + id + R"(","level":87})");
  auto info = run(ble::read_device_info(state_, id));
  ASSERT_TRUE(info) << info.error();
  // Comparing the dumped text also fixes the order of the keys, which is not alphabetical here.
  EXPECT_EQ(info->dump(), R"({"device_id":")" + id +
                              R"(","manufacturer":"Quellmora","model":"QM-1",)"
                              R"("sensor_location":"Chest / 胸部","firmware":"1.4.2"})");

  app_->clear();
  // Taken before the drop, so the limit of 1.5 s covers the whole way from the lost link to the
  // page's event.
  auto dropped_at = std::chrono::steady_clock::now();
  simulator_.drop_link(quellmora::testing::kSensorA);
  ASSERT_TRUE(app_->wait_for_count(events::kConnectionState, 1, 1500ms));
  EXPECT_LE(std::chrono::steady_clock::now() - dropped_at, 1500ms);
  // BlueZ ends the link's notifications and reports the disconnection together; the task takes
  // whichever it sees first, so either reason may come.
  auto ended = app_->payloads(events::kConnectionState)[0];
  EXPECT_EQ(ended["state"], "Disconnected");
  EXPECT_EQ(ended["device_id"], id);
  // The first text says the device's connection was lost, the second that the heart-rate
  // notification stream ended.
  EXPECT_TRUE(ended["message"] == "设备连接已断开" || ended["message"] == "心率通知流已结束")
      << ended.dump();
}

TEST_F(CoreOverBluez, BackToASensorThatStayedLinkedReplaysNoneOfItsOldValues) {
  using quellmora::testing::kSensorA;
  using quellmora::testing::kSensorB;
  // Silences the sensors' own measurements, so that each sample seen later is one this test sent.
  simulator_.set_notify_paused(kSensorA, true);
  simulator_.set_notify_paused(kSensorB, true);
  auto listed = scan_for_sensors(2);
  ASSERT_TRUE(listed && listed->size() == 2u);
  std::string a = (*listed)[0]["id"];
  std::string b = (*listed)[1]["id"];
  ASSERT_TRUE(run(ble::connect_device(app_, state_, a)));
  ASSERT_TRUE(run(ble::connect_device(app_, state_, b)));

  // A stays linked and subscribed while B is shown.
  for (int i = 0; i < 5; ++i) simulator_.send_measurement(kSensorA, {0x00, 0x41});
  // B's answer leaves the simulator after A's values, so they have arrived.
  ASSERT_TRUE(run(ble::read_device_info(state_, b)));
  // Anything published up to here is dropped; values of A still queued inside the core would show
  // up after the reconnection.
  app_->clear();
  ASSERT_TRUE(run(ble::connect_device(app_, state_, a)));
  simulator_.send_measurement(kSensorA, {0x00, 0x77});
  ASSERT_TRUE(app_->wait_for_count(events::kHeartRate, 1, 5s));
  auto samples = app_->payloads(events::kHeartRate);
  // A replayed old value would come first and be 0x41 = 65 instead of 0x77 = 119, and the count
  // below would exceed 1.
  EXPECT_EQ(samples[0]["bpm"], 0x77);
  EXPECT_EQ(samples[0]["device_id"], a);
  EXPECT_EQ(samples.size(), 1u);
  ASSERT_TRUE(run(ble::disconnect_device(app_, state_)));  // its task ends with it
}

TEST_F(CoreOverBluez, ConnectFailuresOfRealSensors) {
  using quellmora::testing::kSensorA;
  struct Case {
    const char* mode;
    std::string outcome;  // "" for connected
  };
  // A transient failure must be overcome within the command, without the user trying again. The
  // other two must end with a text that tells the user what to do, and "hang" has to do so within
  // the 30 s that run() allows.
  const Case cases[] = {
      {"transient", ""},
      {"auth", ble::kStaleBondText},
      {"hang", ble::kTakenElsewhereText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clears the failure mode of the case before, which would otherwise spoil this one.
    simulator_.reset();
    auto listed = scan_for_sensors(2);
    ASSERT_TRUE(listed && !listed->empty());
    std::string id = (*listed)[0]["id"];
    // Set after the scan, so that finding the sensor is unaffected and only connecting fails.
    simulator_.set_failure(kSensorA, "Connect", c.mode, 0);
    auto connected = run(ble::connect_device(app_, state_, id));
    if (c.outcome.empty()) {
      EXPECT_TRUE(connected) << connected.error();
      ASSERT_TRUE(run(ble::disconnect_device(app_, state_)));
    } else {
      ASSERT_FALSE(connected);
      EXPECT_EQ(connected.error(), c.outcome);
    }
  }
}

TEST_F(CoreOverBluez, NotificationsThatStopWhileLinkedComeBackAfterTheRenewal) {
  using quellmora::testing::kSensorA;
  auto listed = scan_for_sensors(2);
  ASSERT_TRUE(listed && !listed->empty());
  ASSERT_TRUE(run(ble::connect_device(app_, state_, (*listed)[0]["id"])));
  // Proves that the stream was flowing before it is stalled; otherwise the renewal below could be
  // mistaken for the first subscription taking effect.
  ASSERT_TRUE(app_->wait_for_count(events::kHeartRate, 1, 5s));

  simulator_.stall_notify(kSensorA);
  auto stalled_at = std::chrono::steady_clock::now();
  // The loop below compares with this figure, which stays the same for as long as the sensor is
  // silent.
  auto sent_before = simulator_.stats()[kSensorA];
  app_->clear();
  // The sensor sends again only once subscribed afresh.
  while (simulator_.stats()[kSensorA] == sent_before) {
    ASSERT_LT(std::chrono::steady_clock::now() - stalled_at, 15s) << "no renewal";
    std::this_thread::sleep_for(100ms);
  }
  // The sensor having sent is not enough: one more event than counted now must reach the page, so
  // the renewed stream is seen to arrive end to end.
  auto heard = app_->count(events::kHeartRate);
  ASSERT_TRUE(app_->wait_for_count(events::kHeartRate, heard + 1, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - stalled_at, 15s);
  EXPECT_EQ(app_->count(events::kConnectionState), 0u);  // the link stayed
  ASSERT_TRUE(run(ble::disconnect_device(app_, state_)));
}

TEST_F(CoreOverBluez, SensorsTheSystemOnlyRemembersComeLastAndNeverHideOneInRange) {
  // Shares its name with a sensor in range and is away itself, so the list must leave it out and
  // show the one in range.
  simulator_.add_sensor(
      "{'Name': <'Quellmora HR'>, 'Address': <'C0:FF:EE:00:00:41'>, 'InRange': <false>}");
  // Has no namesake in range, so it stays in the list, marked as away and placed last.
  simulator_.add_sensor(
      "{'Name': <'Old Strap'>, 'Address': <'C0:FF:EE:00:00:42'>, 'InRange': <false>}");
  auto listed = scan_for_sensors(3);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u) << listed->dump();
  std::vector<std::string> shown;
  for (const auto& device : *listed) {
    shown.push_back(device["name"].get<std::string>() + (device["in_range"] ? "" : " (away)"));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Quellmora HR", "Pulse Strap", "Old Strap (away)"}));
  // A sensor that was not heard has a null signal rather than a number that could be taken for a
  // measured one.
  EXPECT_TRUE((*listed)[2]["rssi"].is_null());

  // The signal heard in this scan stays once it stops.
  ASSERT_TRUE(run(ble::stop_scan(state_)));
  // Leaves time for the effects of stopping to arrive before the list is read again.
  std::this_thread::sleep_for(300ms);
  auto after = run(ble::get_devices(state_));
  ASSERT_TRUE(after && after->size() == 3u);
  EXPECT_TRUE((*after)[0]["rssi"].is_number()) << after->dump();
  EXPECT_TRUE((*after)[0]["in_range"]);
}

}  // namespace
