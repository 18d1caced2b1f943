/*
 * Runs the commands that read battery level and device information from a connected sensor, and
 * checks the position texts. A test gives a rig's sensor its characteristics, connects it, then
 * runs the command and compares the JSON or error text. Battery level is one required value, so
 * its absence is an error; device information answers with whatever it can read.
 */
#include "ble/device_info.hpp"
#include "ble_rig.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace quellmora::ble::testing;

namespace {

// Files each characteristic under the Device Information service, battery level included, so the
// commands have to find it by its own identifier. Passing kNotify makes one that is present but
// can't be read.
Characteristic readable(std::string_view uuid, std::uint8_t properties = property::kRead) {
  return {std::string(uuid), "0000180a-0000-1000-8000-00805f9b34fb", properties};
}

// Copies exactly the bytes of the view and adds no terminator; a zero byte inside the view is
// kept.
Bytes text(std::string_view value) {
  return Bytes(value.begin(), value.end());
}

}  // namespace

TEST(DeviceInfo, BothCommandsNeedAConnectedSensor) {
  BleRig rig;
  EXPECT_EQ(rig.run(read_battery(rig.ble, sensor_id(1))).error(), "尚未连接设备");
  EXPECT_EQ(rig.run(read_device_info(rig.ble, sensor_id(1))).error(), "尚未连接设备");
}

TEST(ReadBattery, ReportsTheFirstByteOfTheLevelOrWhyItCannot) {
  // Without a characteristic the sensor gets none and `value` goes unused. `expected` holds either
  // the JSON or the error text.
  struct Case {
    const char* what;
    std::optional<Characteristic> characteristic;
    Result<Bytes> value;
    Result<Json> expected;
  };
  auto level = [](int value) {
    return Json::parse(R"({"device_id":"asked","level":)" + std::to_string(value) + "}");
  };
  // An empty value is level 0, not an error, and 0xFF passes through as 255. Only a failing read
  // carries the cause in its text; a missing and an unreadable characteristic give the same
  // message.
  const Case cases[] = {
      {"percent", readable(gatt::kBatteryLevel), Bytes{0x64}, level(100)},
      {"extra bytes ignored", readable(gatt::kBatteryLevel), Bytes{0x64, 0x00}, level(100)},
      {"empty value", readable(gatt::kBatteryLevel), Bytes{}, level(0)},
      {"not range-checked", readable(gatt::kBatteryLevel), Bytes{0xFF}, level(255)},
      {"read fails", readable(gatt::kBatteryLevel), failure("link lost"),
       failure("读取电量失败: link lost")},
      {"not readable", readable(gatt::kBatteryLevel, property::kNotify), Bytes{0x64},
       failure("设备未提供 Battery Level 0x2A19")},
      {"missing", std::nullopt, Bytes{}, failure("设备未提供 Battery Level 0x2A19")},
  };
  for (const auto& c : cases) {
    BleRig rig;
    auto sensor = rig.add_sensor(sensor_id(1));
    if (c.characteristic) sensor->add_characteristic(*c.characteristic, c.value);
    rig.connect_or_fail(sensor_id(1));
    // Drops whatever connecting recorded, so the check for an empty log below covers the battery
    // read alone.
    rig.app->clear();
    // The reads go to the connected sensor whatever identifier is asked for.
    EXPECT_EQ(rig.run(read_battery(rig.ble, "asked")), c.expected) << c.what;
    EXPECT_TRUE(rig.app->log().empty()) << c.what;
  }
}

TEST(ReadDeviceInfo, MapsEveryCharacteristicAndLeavesUnreadableOnesEmpty) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  sensor->add_characteristic(readable(gatt::kManufacturerName), text("Quellmora "));
  sensor->add_characteristic(readable(gatt::kModelNumber), text(std::string_view("H10\0", 4)));
  sensor->add_characteristic(readable(gatt::kFirmwareRevision), text("3.1.1"));
  sensor->add_characteristic(readable(gatt::kBodySensorLocation), Bytes{0x01});
  rig.connect_or_fail(sensor_id(1));

  auto info = rig.run(read_device_info(rig.ble, "asked"));
  ASSERT_TRUE(info.has_value()) << info.error();
  // Comparing the dumped text also pins the order of the keys.
  EXPECT_EQ(info->dump(), std::string(R"({"device_id":"asked","manufacturer":"Quellmora ",)") +
                              R"("model":"H10\u0000","sensor_location":"Chest / 胸部",)" +
                              R"("firmware":"3.1.1"})");

  // Unreadable, failing, missing and malformed values give empty texts.
  sensor->set_read_outcome(std::string(gatt::kManufacturerName), failure("link lost"));
  // 0xFF can't occur in UTF-8, so the whole text is dropped, the good 'H' included.
  sensor->set_read_outcome(std::string(gatt::kModelNumber), Bytes{'H', 0xFF});
  sensor->set_read_outcome(std::string(gatt::kBodySensorLocation), Bytes{});
  // Runs on the same connection, so the new outcomes show only if the values are read again and
  // not remembered.
  auto degraded = rig.run(read_device_info(rig.ble, sensor_id(1)));
  ASSERT_TRUE(degraded.has_value());
  EXPECT_EQ(*degraded, (Json{{"device_id", sensor_id(1)},
                             {"manufacturer", ""},
                             {"model", ""},
                             {"sensor_location", "Unknown / 未知"},
                             {"firmware", "3.1.1"}}));
}

TEST(ReadDeviceInfo, ASensorWithoutDeviceInformationStillAnswers) {
  BleRig rig;
  auto sensor = rig.add_sensor(sensor_id(1));
  // The value "Hidden" would appear in the answer if the command ignored the missing read
  // property.
  sensor->add_characteristic(readable(gatt::kManufacturerName, property::kNotify), text("Hidden"));
  rig.connect_or_fail(sensor_id(1));
  EXPECT_EQ(rig.run(read_device_info(rig.ble, sensor_id(1))).value(),
            (Json{{"device_id", sensor_id(1)},
                  {"manufacturer", ""},
                  {"model", ""},
                  {"sensor_location", "Unknown / 未知"},
                  {"firmware", ""}}));
}

TEST(SensorLocationText, FollowsTheBodySensorLocationValues) {
  // The first byte alone decides: {6, 1} is still a foot. 0 is a position of its own, "Other",
  // while 7, 255 and an empty value are unknown.
  const std::pair<Bytes, std::string> cases[] = {
      {{0}, "Other / 其他"},  {{1}, "Chest / 胸部"},   {{2}, "Wrist / 手腕"},
      {{3}, "Finger / 手指"}, {{4}, "Hand / 手"},      {{5}, "Ear Lobe / 耳垂"},
      {{6}, "Foot / 脚"},     {{7}, "Unknown / 未知"}, {{255}, "Unknown / 未知"},
      {{}, "Unknown / 未知"}, {{6, 1}, "Foot / 脚"},
  };
  for (const auto& [value, location] : cases) EXPECT_EQ(sensor_location_text(value), location);
}
