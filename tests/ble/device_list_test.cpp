/*
 * Follows a sensor from its advertised properties to its place in the device list. A peripheral
 * becomes a record with a trimmed name, records whose names match after trimming and lower-casing
 * collapse to one, and the rest are sorted by range and signal strength. The Unicode helpers are
 * tested first because the name rules build on the same notions of white space and case. Apart
 * from the peripheral tests, which need a rig, the checks work on plain values.
 */
#include "ble/device_list.hpp"
#include "ble/peripherals.hpp"
#include "ble/unicode_text.hpp"
#include "ble_rig.hpp"

using namespace quellmora;
using namespace quellmora::ble;
using namespace quellmora::ble::testing;

namespace {

// Makes a record that is in range, offers the heart rate service and is not connected. The shared
// default time makes two records equally recent, so a case that depends on age has to pass its
// own.
BleDevice device(std::string id, std::optional<std::string> name, std::optional<std::int16_t> rssi,
                 std::uint64_t last_seen_ms = 1000) {
  return {std::move(id), std::move(name), rssi, true, false, last_seen_ms, true};
}

// A remembered record may still carry a signal strength, which lets the tests show that being in
// range counts for more than that number.
BleDevice remembered(std::string id, std::optional<std::string> name,
                     std::optional<std::int16_t> rssi, std::uint64_t last_seen_ms = 1000) {
  auto record = device(std::move(id), std::move(name), rssi, last_seen_ms);
  record.in_range = false;
  return record;
}

std::vector<std::string> ids(const std::vector<BleDevice>& devices) {
  std::vector<std::string> ids;
  for (auto& d : devices) ids.push_back(d.id);
  return ids;
}

}  // namespace

TEST(UnicodeText, TrimsEveryWhiteSpaceCodePointAtEitherEndOnly) {
  // Trimming has to step by whole code points: in UTF-8 the no-break space takes two bytes and the
  // ideographic space three. Text made only of white space ends up empty.
  const std::pair<std::string, std::string> cases[] = {
      {"  Polar H10\t\n", "Polar H10"},
      {"\u00a0\u3000心率带\u2003", "心率带"},      // no-break, ideographic and em space
      {"\u0085\u2028Pulse\u202f\u205f", "Pulse"},  // next line, line separator, narrow spaces
      {"\u200bPulse", "\u200bPulse"},              // zero width space is not white space
      {"Heart  Rate", "Heart  Rate"},              // inner blanks stay
      {" \u3000 ", ""},
      {"", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(UnicodeText, LowerCasesBeyondAscii) {
  // Mapping one letter at a time is not enough. A capital sigma becomes σ inside a word but ς at
  // its end, and İ grows from two bytes to three, so the result may not fit a buffer of the
  // input's size.
  const std::pair<std::string, std::string> cases[] = {
      {"POLAR H10", "polar h10"}, {"ÄPFEL Ørsted", "äpfel ørsted"},
      {"ПУЛЬС", "пульс"},         {"ΟΔΥΣΣΕΥΣ", "οδυσσευς"},  // final sigma by context
      {"İ", "i\u0307"},                                      // full mapping grows the text
      {"心率带", "心率带"},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(to_unicode_lower(text), lower) << text;
}

TEST(UnicodeText, AcceptsOnlyWellFormedUtf8) {
  // Having the right number of bytes is not sufficient. C0 80 would spell U+0000 in two bytes, ED
  // A0 80 is the surrogate U+D800, and F4 90 80 80 is U+110000, one past the last code point.
  const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
      {{}, true},
      {{'H', '1', '0', 0x00}, true},      // a zero byte is a character
      {{0xE5, 0xBF, 0x83}, true},         // 心
      {{0xF0, 0x9F, 0x92, 0x93}, true},   // an emoji
      {{0xE5, 0xBF}, false},              // truncated
      {{0xC0, 0x80}, false},              // overlong
      {{0xED, 0xA0, 0x80}, false},        // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, false},  // beyond U+10FFFF
      {{'A', 0xFF}, false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid);
}

TEST(DedupeDevices, CollapsesNamesThatDifferOnlyInCaseAndSurroundingWhiteSpace) {
  struct Case {
    const char* what;
    std::vector<BleDevice> devices;
    std::vector<std::string> kept;
  };
  // Within one name, a record in range beats a remembered one whatever their strength and time.
  // Otherwise the later entry in the list replaces the kept one if it is stronger or was seen
  // later; either is enough. So -80 seen at 1001 replaces -40 seen at 1000, but at equal times it
  // is dropped. Absent, empty and blank names form one group: of -60, -50 and -70 only the -50
  // record stays.
  const Case cases[] = {
      {"second stronger wins",
       {device("a", "Polar H10", -70), device("b", "  polar h10 ", -50)},
       {"b"}},
      {"second weaker but seen later wins",
       {device("a", "Polar H10", -40, 1000), device("b", "POLAR H10", -80, 1001)},
       {"b"}},
      {"second weaker and not later is dropped",
       {device("a", "Polar H10", -40, 1000), device("b", "polar h10", -80, 1000)},
       {"a"}},
      {"second without signal and not later is dropped",
       {device("a", "Polar H10", std::nullopt), device("b", "polar h10", std::nullopt)},
       {"a"}},
      {"any signal beats an absent one",
       {device("a", "Polar H10", std::nullopt), device("b", "polar h10", -100)},
       {"b"}},
      {"Unicode case and blanks",
       {device("a", "\u3000ÄPFEL Band", -60), device("b", "äpfel band\u00a0", -50)},
       {"b"}},
      {"unnamed and blank names share one key",
       {device("a", std::nullopt, -60), device("b", " \t", -50), device("c", "", -70)},
       {"b"}},
      {"a remembered sensor seen later loses to one in range",
       {device("a", "Polar H10", std::nullopt, 1000), remembered("b", "polar h10", -40, 2000)},
       {"a"}},
      {"one in range replaces a remembered one",
       {remembered("a", "Polar H10", -40, 2000), device("b", "polar h10", -90, 1000)},
       {"b"}},
      {"between remembered sensors the usual rule holds",
       {remembered("a", "Polar H10", std::nullopt, 1000), remembered("b", "polar h10", -80)},
       {"b"}},
      {"different names stay apart",
       {device("a", "Polar H10", -60), device("b", "Polar H9", -60),
        device("c", std::nullopt, -60)},
       {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    auto kept = ids(dedupe_devices(c.devices));
    // The cases fix which records survive, not the order they come back in, so the identifiers are
    // sorted before comparing.
    std::ranges::sort(kept);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

TEST(SortBySignalStrength, PutsStrongestFirstAndAbsentLastKeepingEqualsInOrder) {
  // "floor" has the lowest value an int16 can hold and still doesn't move ahead of the record
  // without a signal. Those two keep their input order, as the tie at -55 does, which an unstable
  // sort would not guarantee.
  std::vector<BleDevice> devices = {
      device("none", "A", std::nullopt), device("weak", "B", -70), device("strong", "C", -40),
      device("floor", "D", -32768),      device("tie1", "E", -55), device("tie2", "F", -55),
  };
  sort_by_signal_strength(devices);
  EXPECT_EQ(ids(devices),
            (std::vector<std::string>{"strong", "tie1", "tie2", "weak", "none", "floor"}));

  // Range is compared before strength: "near" has no signal at all, yet comes before "far" at -30.
  // Strength then orders the records inside each group.
  std::vector<BleDevice> mixed = {remembered("far", "A", -30), device("near", "B", std::nullopt),
                                  remembered("far2", "C", std::nullopt), device("near2", "D", -80)};
  sort_by_signal_strength(mixed);
  EXPECT_EQ(ids(mixed), (std::vector<std::string>{"near2", "near", "far", "far2"}));
}

TEST(DeviceRecord, JsonIsCompactWithKeysInOrderAndNullForAbsentValues) {
  // The first record leaves out the broadcast fields, so its text also pins their defaults, false
  // and null. Its time of 1700000000123 doesn't fit 32 bits and must come out in full.
  const std::pair<BleDevice, const char*> cases[] = {
      {BleDevice{"0f2b8c1e-9a7d-5b3c-8e21-4d6f0a9b1c2d", std::nullopt, std::nullopt, true, false,
                 1700000000123, false},
       R"({"id":"0f2b8c1e-9a7d-5b3c-8e21-4d6f0a9b1c2d","name":null,"rssi":null,)"
       R"("has_heart_rate_service":true,"is_connected":false,"last_seen_ms":1700000000123,)"
       R"("in_range":false,"broadcast_heart_rate":false,"broadcast_bpm":null})"},
      {BleDevice{"a", "Strap", -67, true, true, 5, true, true, 72},
       R"({"id":"a","name":"Strap","rssi":-67,"has_heart_rate_service":true,"is_connected":true,)"
       R"("last_seen_ms":5,"in_range":true,"broadcast_heart_rate":true,"broadcast_bpm":72})"},
  };
  for (const auto& [record, expected] : cases) EXPECT_EQ(to_json(record).dump(), expected);
}

TEST(PeripheralToDevice, FillsTheRecordFromPropertiesAndLinkState) {
  struct Case {
    const char* what;
    std::optional<PeripheralProperties> properties;
    std::optional<std::string> name;
    bool heart_rate;
  };
  // The primary name is chosen before trimming. Two blanks therefore count as present, trim to
  // nothing and leave the device unnamed, with no fallback to "Pulse".
  PeripheralProperties blank_primary;
  blank_primary.name = "  ";
  blank_primary.local_name = "Pulse";
  PeripheralProperties local_only;
  local_only.local_name = "\u3000Pulse ";
  PeripheralProperties service_data;
  // Service data under the heart rate identifier is enough to mark the sensor, even though the
  // list of services is empty.
  service_data.service_data[std::string(gatt::kHeartRateService)] = {0x01};
  PeripheralProperties other_service;
  other_service.name = "Scale";
  other_service.services = {"0000181d-0000-1000-8000-00805f9b34fb"};
  const Case cases[] = {
      {"advertised service", heart_rate_properties(" Polar H10 ", -67), "Polar H10", true},
      {"blank primary name hides the local name", blank_primary, std::nullopt, false},
      {"local name when no primary name", local_only, "Pulse", false},
      {"service data entry", service_data, std::nullopt, true},
      {"another service", other_service, "Scale", false},
      {"nothing known", std::nullopt, std::nullopt, false},
  };
  BleRig rig;
  for (const auto& c : cases) {
    auto peripheral = rig.add_peripheral(sensor_id(1), c.properties);
    // Sets the link state without a connect call, so the record can only learn it by asking the
    // peripheral.
    peripheral->set_connected(true);
    // Taken before the call as a lower bound, since the exact time stamped into the record can't
    // be predicted.
    auto before = wall_clock_millis();
    auto made = rig.run(peripheral_to_device(peripheral));
    ASSERT_TRUE(made.has_value()) << c.what;
    EXPECT_EQ(made->id, sensor_id(1)) << c.what;
    EXPECT_EQ(made->name, c.name) << c.what;
    EXPECT_EQ(made->has_heart_rate_service, c.heart_rate) << c.what;
    EXPECT_EQ(made->rssi, c.properties ? c.properties->rssi : std::nullopt) << c.what;
    EXPECT_TRUE(made->is_connected) << c.what;
    EXPECT_GE(made->last_seen_ms, before) << c.what;
  }
}

TEST(PeripheralToDevice, ReportsFailuresWithTheirPrefixes) {
  BleRig rig;
  auto peripheral = rig.add_sensor(sensor_id(1));
  // A failed query gives an error, not a partly filled record. The prefix names the step that
  // failed and the backend's own text follows it.
  peripheral->script().fail(PeripheralOp::kIsConnected, "link query refused");
  EXPECT_EQ(rig.run(peripheral_to_device(peripheral)).error(),
            "读取连接状态失败: link query refused");
  peripheral->script().fail(PeripheralOp::kProperties, "no properties");
  EXPECT_EQ(rig.run(peripheral_to_device(peripheral)).error(), "读取设备属性失败: no properties");
}
