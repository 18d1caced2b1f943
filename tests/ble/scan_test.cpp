/*
 * Runs the scan commands against a scripted adapter and checks three things: the returned JSON,
 * the messages the app recorded, and the shared state behind rig.ble->lock(). start_scan answers
 * with a list but leaves a background task behind, which goes on writing the device table from
 * adapter events and periodic refreshes. Tests therefore poll with a bounded number of tries for
 * what that task should do, and sleep a fixed time where nothing should happen. The number of open
 * event streams shows when a cancelled task has really ended, which can be later than the moment
 * its handle leaves the state.
 */
#include <thread>

#include "ble/advertised_heart_rate.hpp"
#include "ble/device_table.hpp"
#include "ble/peripherals.hpp"
#include "ble/scan_commands.hpp"
#include "ble/startup_check.hpp"
#include "ble_rig.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace quellmora::ble::testing;
using namespace std::chrono_literals;

namespace {

// Payloads are compared whole, so a change to this text or to the connection_state fields fails
// the tests that expect it.
const Json kScanning = connection_state("Scanning", std::nullopt, "正在扫描 Heart Rate Service");

// Sets just the kind and identifier; callers that need services or service data add them to the
// returned event.
AdapterEvent event_about(const std::string& id, AdapterEvent::Kind kind) {
  AdapterEvent event;
  event.kind = kind;
  event.peripheral_id = id;
  return event;
}

// Keeps the order of the list, so comparing the result checks sorting and deduplication as well as
// membership.
std::vector<std::string> listed_ids(const Json& list) {
  std::vector<std::string> ids;
  for (auto& device : list) ids.push_back(device["id"]);
  return ids;
}

// Properties of a peripheral that does not show the Heart Rate Service.
PeripheralProperties plain_properties(std::string name, std::optional<std::int16_t> rssi) {
  PeripheralProperties properties;
  properties.name = std::move(name);
  properties.rssi = rssi;
  return properties;
}

// Tells whether a handle is stored, not whether the task still runs: a task that ended by itself
// keeps its handle here.
bool has_scan_task(BleRig& rig) {
  return rig.ble->lock()->scan_task.has_value();
}

// Polls the device table until it holds the identifier.
bool wait_for_record(BleRig& rig, const std::string& id) {
  // 300 tries of 10 ms give up after about 3 s. The lock is taken anew for each try and released
  // before the sleep, so the scan task can write in between.
  for (int i = 0; i < 300; ++i) {
    if (rig.ble->lock()->devices.contains(id)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

TEST(StartupCheck, ReportsAMissingAdapterWithThePanelIdleFirst) {
  struct Case {
    const char* what;
    bool with_adapter;
    std::optional<std::string> listing_failure;
    // Unset means the check has to succeed without sending anything.
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"no adapter", false, std::nullopt, "未找到蓝牙适配器"},
      {"listing fails", true, "manager unavailable", "读取蓝牙适配器失败: manager unavailable"},
      {"adapter found", true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    BleRig rig(c.with_adapter);
    // Has to be scripted before the check runs, because the check is what lists the adapters.
    if (c.listing_failure) rig.central->script().fail(CentralOp::kAdapters, *c.listing_failure);
    rig.run(run_startup_bluetooth_check(rig.app, rig.ble));

    if (c.error) {
      // names() keeps the order of sending, so this also proves that the idle panel item goes out
      // before the error.
      EXPECT_EQ(rig.app->names(), (std::vector<std::string>{kPanelItemIdle, "ble://error"}))
          << c.what;
      EXPECT_EQ(rig.app->payloads("ble://error"), std::vector<Json>{Json(*c.error)}) << c.what;
      EXPECT_FALSE(rig.ble->lock()->adapter) << c.what;
    } else {
      EXPECT_TRUE(rig.app->log().empty()) << c.what;
      EXPECT_TRUE(rig.ble->lock()->adapter) << c.what;
    }
  }
}

TEST(StartupCheck, ACommandAfterAFailedCheckAsksTheLibraryAgain) {
  BleRig rig(false);
  rig.run(run_startup_bluetooth_check(rig.app, rig.ble));
  EXPECT_EQ(rig.run(start_scan(rig.app, rig.ble)).error(), "未找到蓝牙适配器");
  EXPECT_EQ(rig.run(stop_scan(rig.ble)).error(), "未找到蓝牙适配器");
  // One listing by the startup check and one each by start_scan and stop_scan: a failure is not
  // remembered.
  EXPECT_EQ(rig.central->script().calls(CentralOp::kAdapters), 3);
  // Without an adapter the device list is the (empty) table and the library is not asked.
  EXPECT_EQ(rig.run(get_devices(rig.ble)).value(), Json::array());
  EXPECT_EQ(rig.central->script().calls(CentralOp::kAdapters), 3);
  // The one message comes from the startup check; the two commands hand their error to the caller
  // instead.
  EXPECT_EQ(rig.app->count("ble://error"), 1u);
}

TEST(StartScan, ListsHeartRateSensorsAfterTheFirstWaitAndReportsEachFound) {
  BleRig rig;
  rig.add_sensor(sensor_id(1), "Strong", -40);
  rig.add_sensor(sensor_id(2), std::nullopt, std::nullopt);
  rig.add_sensor(sensor_id(3), "Weak", -70);
  // Has the strongest signal of the four, so its absence from the list comes from the missing
  // service and not from its rank.
  rig.add_peripheral(sensor_id(4), plain_properties("Scale", -30));

  auto start = async::Clock::now();
  auto list = rig.run(start_scan(rig.app, rig.ble));
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_GE(async::Clock::now() - start, 600ms);

  // Strongest signal first, -40 before -70, and the sensor without an RSSI last.
  EXPECT_EQ(listed_ids(*list),
            (std::vector<std::string>{sensor_id(1), sensor_id(3), sensor_id(2)}));
  // The time stamp differs on each run, so it is copied from the result; the rest of the text,
  // including the order of the keys, is fixed.
  auto seen = std::to_string((*list)[2]["last_seen_ms"].get<std::uint64_t>());
  EXPECT_EQ((*list)[2].dump(), R"({"id":")" + sensor_id(2) +
                                   R"(","name":null,"rssi":null,"has_heart_rate_service":true,)"
                                   R"("is_connected":false,"last_seen_ms":)" +
                                   seen +
                                   R"(,"in_range":true,"broadcast_heart_rate":false,)"
                                   R"("broadcast_bpm":null})");
  EXPECT_EQ(rig.app->payloads("ble://connection-state"), std::vector<Json>{kScanning});
  // One message for each listed device, with the same content and in the same order as the
  // returned list.
  EXPECT_EQ(rig.app->payloads("ble://device-found"), std::vector<Json>(list->begin(), list->end()));
  EXPECT_EQ(rig.adapter->last_scan_filter(), ScanFilter{});
  EXPECT_TRUE(rig.adapter->scanning());
  EXPECT_TRUE(has_scan_task(rig));
}

TEST(StartScan, ListsABroadcastHeartRateOnlyOfSensorsThatOfferTheService) {
  BleRig rig;
  const Bytes polar{0x72, 0x06, 0x7F, 0x44, 0x37, 0x00, 0x00, 0x00, 0x33, 0x00, 0x3C};
  auto both = heart_rate_properties("Optical", -50);
  both.manufacturer_data = {{kPolarCompanyId, polar}};
  auto band = plain_properties("Band", -40);
  // Neither the band nor the tag offers the service, so both stay out of the list whatever their
  // manufacturer data holds.
  band.manufacturer_data = {{kHuamiCompanyId, {0x02, 0xFF, 0xFF, 0x48}}};
  auto tag = plain_properties("Tag", -45);
  tag.manufacturer_data = {{0x004C, polar}};
  auto optical = rig.add_peripheral(sensor_id(1), both);
  rig.add_peripheral(sensor_id(2), band);
  rig.add_peripheral(sensor_id(3), tag);
  rig.add_sensor(sensor_id(4), "Strap", -60);

  auto list = rig.run(start_scan(rig.app, rig.ble));
  ASSERT_TRUE(list.has_value()) << list.error();
  // Following a sensor that only broadcasts is not there yet: the band stays out of the list.
  EXPECT_EQ(listed_ids(*list), (std::vector<std::string>{sensor_id(1), sensor_id(4)}));
  EXPECT_EQ((*list)[0]["broadcast_heart_rate"], true);
  // 60 is 0x3C, the last byte of the data above.
  EXPECT_EQ((*list)[0]["broadcast_bpm"], 60);
  EXPECT_EQ((*list)[1]["broadcast_heart_rate"], false);
  EXPECT_EQ((*list)[1]["broadcast_bpm"], nullptr);

  // A newer advertisement of a listed sensor brings its new rate.
  both.manufacturer_data[kPolarCompanyId].back() = 0x41;
  // The event below carries no data of its own, so the new properties have to be in place before
  // it is pushed.
  optical->set_properties(both);
  rig.adapter->push_event(event_about(sensor_id(1), AdapterEvent::Kind::kManufacturerData));
  // The sensor is already recorded, so waiting for its identifier would return at once; the loop
  // waits for the rate to change from 60 to 65 (0x41).
  for (int i = 0; i < 300 && rig.ble->lock()->devices.at(sensor_id(1)).broadcast_bpm != 0x41; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(rig.ble->lock()->devices.at(sensor_id(1)).broadcast_bpm, 0x41);
  EXPECT_FALSE(rig.ble->lock()->devices.contains(sensor_id(2)));
}

TEST(StartScan, WithNothingFoundReturnsAnEmptyListAndSendsNoDevice) {
  BleRig rig;
  auto list = rig.run(start_scan(rig.app, rig.ble));
  EXPECT_EQ(list.value(), Json::array());
  // The scanning state is announced even when nothing turns up, and no device message follows it.
  EXPECT_EQ(rig.app->names(), std::vector<std::string>{"ble://connection-state"});
}

TEST(ScanTask, RecordsSensorsThatAdvertiseTheServiceOnlyInEvents) {
  BleRig rig;
  // The properties never show the service; only the advertisement events do.
  auto plain = plain_properties("Quiet", -50);
  rig.add_peripheral(sensor_id(1), plain);
  rig.add_peripheral(sensor_id(2), plain);
  rig.add_peripheral(sensor_id(3), plain);
  ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());

  AdapterEvent services = event_about(sensor_id(1), AdapterEvent::Kind::kServices);
  // The Heart Rate Service comes second, so a match on the first entry alone would miss this
  // sensor.
  services.services = {"0000180f-0000-1000-8000-00805f9b34fb",
                       std::string(gatt::kHeartRateService)};
  AdapterEvent service_data = event_about(sensor_id(2), AdapterEvent::Kind::kServiceData);
  // Here the service is named by the key of the service data, while the event's list of services
  // stays empty.
  service_data.service_data[std::string(gatt::kHeartRateService)] = {0x00};
  // The events that must not create a record are pushed ahead of the two that must, so that they
  // have had their turn once sensors 1 and 2 are recorded.
  rig.adapter->push_event(event_about(sensor_id(3), AdapterEvent::Kind::kDiscovered));
  rig.adapter->push_event(event_about(sensor_id(3), AdapterEvent::Kind::kManufacturerData));
  rig.adapter->push_event(event_about("", AdapterEvent::Kind::kStateUpdate));
  rig.adapter->push_event(services);
  rig.adapter->push_event(service_data);

  ASSERT_TRUE(wait_for_record(rig, sensor_id(1)));
  ASSERT_TRUE(wait_for_record(rig, sensor_id(2)));
  EXPECT_FALSE(rig.ble->lock()->devices.contains(sensor_id(3)));

  // A later refresh does not replace the record: the fresh one lacks the service.
  auto recorded = rig.ble->lock()->devices.at(sensor_id(1));
  EXPECT_TRUE(recorded.has_heart_rate_service);
  // Lets the millisecond clock move on, so that a record written anew would carry a later
  // last_seen_ms.
  std::this_thread::sleep_for(5ms);
  rig.run(get_devices(rig.ble));
  EXPECT_EQ(rig.ble->lock()->devices.at(sensor_id(1)), recorded);

  // An update about a recorded sensor is looked at, but a record without the service is not
  // stored over it.
  rig.adapter->push_event(event_about(sensor_id(1), AdapterEvent::Kind::kRssiUpdate));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.ble->lock()->devices.at(sensor_id(1)), recorded);
}

TEST(ScanTask, RefreshesKnownPeripheralsEveryHalfSecondUntilItsEventStreamEnds) {
  BleRig rig;
  ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());
  // Added after start_scan has returned and without an event, so the task's periodic refresh is
  // what has to find it.
  rig.add_sensor(sensor_id(1));
  EXPECT_TRUE(wait_for_record(rig, sensor_id(1)));

  rig.adapter->end_events();
  // Gives the task time to see the end of the stream, and a refresh already under way time to
  // finish, before the calls are counted.
  std::this_thread::sleep_for(100ms);
  int listings = rig.adapter->script().calls(AdapterOp::kPeripherals);
  rig.add_sensor(sensor_id(2));
  // Longer than one half-second period, so a task still refreshing would list the adapter at least
  // once more.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(rig.adapter->script().calls(AdapterOp::kPeripherals), listings);
  EXPECT_FALSE(rig.ble->lock()->devices.contains(sensor_id(2)));
  // The ended task's handle stays until a command takes it out.
  EXPECT_TRUE(has_scan_task(rig));
}

TEST(ScanTask, FindsThePeripheralsOfManyEventsWithoutListingTheAdapterForEach) {
  BleRig rig;
  constexpr int kSensors = 200;
  auto heart_rate_advertised = [](int number) {
    AdapterEvent event = event_about(sensor_id(number), AdapterEvent::Kind::kServices);
    event.services = {std::string(gatt::kHeartRateService)};
    return event;
  };
  for (int i = 1; i <= kSensors; ++i) rig.add_peripheral(sensor_id(i), plain_properties("Q", -50));
  ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());
  int listings = rig.adapter->script().calls(AdapterOp::kPeripherals);
  // Three rounds of 200 make 600 events. The later rounds repeat identifiers already seen, which
  // should not cost a listing each.
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i <= kSensors; ++i) rig.adapter->push_event(heart_rate_advertised(i));
  }
  for (int i = 1; i <= kSensors; ++i) ASSERT_TRUE(wait_for_record(rig, sensor_id(i))) << i;
  // One listing per refresh and per burst of unknown peripherals, not one per event.
  EXPECT_LT(rig.adapter->script().calls(AdapterOp::kPeripherals) - listings, 20);

  // A peripheral that came after the last listing is still found from its event.
  rig.add_peripheral(sensor_id(kSensors + 1), plain_properties("Q", -50));
  rig.adapter->push_event(heart_rate_advertised(kSensors + 1));
  EXPECT_TRUE(wait_for_record(rig, sensor_id(kSensors + 1)));
}

TEST(StartScan, RestartCancelsTheRunningScanAndEmptiesTheTable) {
  BleRig rig;
  // The properties lack the service, so the listing of the second scan cannot put this sensor
  // back; a record left over from the first scan would show.
  rig.add_peripheral(sensor_id(1), plain_properties("Quiet", std::nullopt));
  ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());
  AdapterEvent services = event_about(sensor_id(1), AdapterEvent::Kind::kServices);
  services.services = {std::string(gatt::kHeartRateService)};
  rig.adapter->push_event(services);
  ASSERT_TRUE(wait_for_record(rig, sensor_id(1)));

  auto list = rig.run(start_scan(rig.app, rig.ble));
  EXPECT_EQ(list.value(), Json::array());
  EXPECT_TRUE(rig.ble->lock()->devices.empty());
  EXPECT_EQ(rig.app->payloads("ble://connection-state"), (std::vector<Json>{kScanning, kScanning}));
  // The first task is gone with its event stream; only the new one listens.
  EXPECT_EQ(rig.adapter->open_event_streams(), 1u);
}

TEST(StartScan, OverlappingScansLeaveOneScanTask) {
  BleRig rig;
  rig.add_sensor(sensor_id(1));
  // Holds each command inside the adapter's start call for 150 ms, so that the two overlap there
  // instead of running one after the other.
  rig.adapter->script().delay(AdapterOp::kStartScan, 150ms);
  auto first = asio::co_spawn(rig.pool.executor(), start_scan(rig.app, rig.ble), asio::use_future);
  auto second = asio::co_spawn(rig.pool.executor(), start_scan(rig.app, rig.ble), asio::use_future);
  ASSERT_TRUE(first.get().has_value());
  ASSERT_TRUE(second.get().has_value());

  // Each task holds one event stream until it ends.
  for (int i = 0; i < 300 && rig.adapter->open_event_streams() > 1; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(rig.adapter->open_event_streams(), 1u);
  EXPECT_TRUE(has_scan_task(rig));
  EXPECT_TRUE(rig.run(stop_scan(rig.ble)).has_value());
  for (int i = 0; i < 300 && rig.adapter->open_event_streams() > 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(rig.adapter->open_event_streams(), 0u);
}

TEST(StartScan, ACancelledScanTaskDoesNotRefillTheEmptiedTable) {
  BleRig rig;
  rig.add_sensor(sensor_id(1));
  ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());
  // The task's next refresh is in flight when the next scan empties the table and then fails.
  rig.adapter->script().delay(AdapterOp::kPeripherals, 400ms);
  auto listed = rig.adapter->script().calls(AdapterOp::kPeripherals);
  // Waits until the call count rises, which means a refresh has begun and still has most of its
  // 400 ms to go.
  for (int i = 0; i < 300 && rig.adapter->script().calls(AdapterOp::kPeripherals) == listed; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // With the start failing, no new task takes over, so a record found afterwards could only come
  // from the cancelled one.
  rig.adapter->script().fail(AdapterOp::kStartScan, "busy");
  EXPECT_FALSE(rig.run(start_scan(rig.app, rig.ble)).has_value());

  // The stream closes when the task ends. Checking the table earlier could pass before the delayed
  // refresh had its chance to write.
  for (int i = 0; i < 300 && rig.adapter->open_event_streams() > 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(rig.adapter->open_event_streams(), 0u);
  EXPECT_TRUE(rig.ble->lock()->devices.empty());
}

TEST(StopScan, EndsTheScanButKeepsTheTable) {
  BleRig rig;
  rig.add_sensor(sensor_id(1));
  ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());

  EXPECT_EQ(rig.run(stop_scan(rig.ble)).value(), Json(true));
  EXPECT_FALSE(rig.adapter->scanning());
  EXPECT_FALSE(has_scan_task(rig));
  // The handle is gone as soon as stop_scan returns, but the cancelled task closes its stream a
  // little later.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.adapter->open_event_streams(), 0u);
  EXPECT_EQ(listed_ids(rig.run(get_devices(rig.ble)).value()),
            std::vector<std::string>{sensor_id(1)});

  // Without a running scan the library is still asked to stop.
  EXPECT_EQ(rig.run(stop_scan(rig.ble)).value(), Json(true));
  EXPECT_EQ(rig.adapter->script().calls(AdapterOp::kStopScan), 2);
}

TEST(StopScan, AFailedStopLeavesTheScanRunning) {
  BleRig rig;
  ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());
  rig.adapter->script().fail(AdapterOp::kStopScan, "busy");
  EXPECT_EQ(rig.run(stop_scan(rig.ble)).error(), "停止扫描失败: busy");
  EXPECT_TRUE(has_scan_task(rig));
  // Added after the failed stop, so finding it proves that the task still refreshes and not just
  // that its handle was kept.
  rig.add_sensor(sensor_id(1));
  EXPECT_TRUE(wait_for_record(rig, sensor_id(1)));
}

TEST(StartScan, FailuresLeaveTheStateAsDescribed) {
  struct Case {
    const char* what;
    AdapterOp failing;
    std::string error;
    bool scanning_sent;  // and the earlier scan cancelled, the table emptied
  };
  // The event stream is opened before the earlier scan is touched, so a failure there changes
  // nothing. Starting the scan comes after the old task is cancelled and the table emptied, so a
  // failure there leaves neither a task nor records.
  const Case cases[] = {
      {"event stream", AdapterOp::kEvents, "监听扫描事件失败: no events", false},
      {"start scanning", AdapterOp::kStartScan, "启动扫描失败: no events", true},
  };
  for (const auto& c : cases) {
    BleRig rig;
    rig.add_sensor(sensor_id(1));
    ASSERT_TRUE(rig.run(start_scan(rig.app, rig.ble)).has_value());
    // Drops the messages of the first scan, so the checks below see what the failing one sent.
    rig.app->clear();

    rig.adapter->script().fail(c.failing, "no events");
    EXPECT_EQ(rig.run(start_scan(rig.app, rig.ble)).error(), c.error) << c.what;
    std::this_thread::sleep_for(50ms);
    if (c.scanning_sent) {
      EXPECT_EQ(rig.app->payloads("ble://connection-state"), std::vector<Json>{kScanning});
      EXPECT_TRUE(rig.ble->lock()->devices.empty()) << c.what;
      EXPECT_FALSE(has_scan_task(rig)) << c.what;
      EXPECT_EQ(rig.adapter->open_event_streams(), 0u) << c.what;
    } else {
      EXPECT_TRUE(rig.app->log().empty()) << c.what;
      EXPECT_EQ(rig.ble->lock()->devices.size(), 1u) << c.what;
      EXPECT_TRUE(has_scan_task(rig)) << c.what;
      // The one open stream belongs to the earlier scan, which goes on.
      EXPECT_EQ(rig.adapter->open_event_streams(), 1u) << c.what;
    }
  }
}

TEST(GetDevices, DeduplicatesAndSortsAndIgnoresRefreshErrors) {
  BleRig rig;
  // Stores the adapter in the state, which get_devices needs in order to refresh. No scan is
  // started, so no background task changes the table during this test.
  rig.run(run_startup_bluetooth_check(rig.app, rig.ble));
  rig.add_sensor(sensor_id(1), "Polar H10", -70);
  // Counts as the same name as "Polar H10", since case and outer spaces are ignored. Of the two
  // the stronger is listed, -50 over -70, so sensor 1 drops out.
  rig.add_sensor(sensor_id(2), " POLAR h10 ", -50);
  rig.add_sensor(sensor_id(3), "Band", -40);
  rig.add_sensor(sensor_id(4), std::nullopt, std::nullopt);
  EXPECT_EQ(listed_ids(rig.run(get_devices(rig.ble)).value()),
            (std::vector<std::string>{sensor_id(3), sensor_id(2), sensor_id(4)}));

  // A failing refresh keeps what the table holds and what it stored before the failure.
  rig.add_sensor(sensor_id(5), "Late", -30);
  rig.add_sensor(sensor_id(6), "Broken", -20)->script().fail(PeripheralOp::kProperties, "gone");
  // Comes after the broken sensor, so the refresh stops before reaching it; otherwise its -10
  // would put it first in the list.
  rig.add_sensor(sensor_id(7), "Never", -10);
  auto list = rig.run(get_devices(rig.ble));
  EXPECT_EQ(listed_ids(list.value()),
            (std::vector<std::string>{sensor_id(5), sensor_id(3), sensor_id(2), sensor_id(4)}));
  EXPECT_EQ(rig.run(refresh_known_peripherals(rig.ble, rig.adapter)).error(),
            "读取设备属性失败: gone");
  rig.adapter->script().fail(AdapterOp::kPeripherals, "bus down");
  EXPECT_EQ(rig.run(refresh_known_peripherals(rig.ble, rig.adapter)).error(),
            "读取设备列表失败: bus down");
  // The table holds sensors 1 to 5, and 1 is hidden behind 2, which leaves four.
  EXPECT_EQ(rig.run(get_devices(rig.ble)).value().size(), 4u);
}

TEST(FindPeripheralById, MatchesTheIdentifierExactly) {
  BleRig rig;
  rig.add_sensor(sensor_id(10));
  std::string upper = sensor_id(10);
  // Changes letter case alone, so the identifier needs at least one letter for the lookup to miss.
  std::ranges::transform(upper, upper.begin(), ::toupper);
  EXPECT_EQ(rig.run(find_peripheral_by_id(rig.adapter, upper)).error(),
            "未找到所选设备，请重新扫描");
  EXPECT_EQ(rig.run(find_peripheral_by_id(rig.adapter, sensor_id(10))).value()->id(),
            sensor_id(10));
}
