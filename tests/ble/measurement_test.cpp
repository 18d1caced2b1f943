/*
 * Checks how the bytes of a heart rate notification become a measurement, and how RR values,
 * samples and times are presented. The flags byte decides which fields follow and so how long a
 * value must be; the tables walk through those combinations. One decoder form returns an optional,
 * the other writes into a measurement the caller keeps between notifications, so its behaviour on
 * failure matters as well. No device or rig is involved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "ble/measurement.hpp"
#include "ble/records.hpp"

using namespace quellmora::ble;
using namespace std::chrono;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr auto kOn = SensorContact::kOn;
constexpr auto kOff = SensorContact::kOff;
// Means that the sensor doesn't report contact, which differs from kOff, where it reports that
// there is none.
constexpr auto kNone = SensorContact::kUnsupported;

// A value of `size` bytes: flags 0x10, an 8-bit rate of 60, then RR values 1000, 1001, ...
Bytes long_rr_value(std::size_t size) {
  Bytes value{0x10, 60};
  // Stops when another pair would no longer fit, so 20 bytes hold (20 - 2) / 2 = 9 values and 512
  // hold 255. Each goes low byte first: 1000 is 0x03E8, stored as E8 03.
  for (std::uint16_t rr = 1000; value.size() + 2 <= size; ++rr) {
    value.push_back(rr & 0xFF);
    value.push_back(rr >> 8);
  }
  return value;
}

// The same sequence that long_rr_value encodes, so `count` has to be the number of pairs that fit
// its size.
std::vector<std::uint16_t> counting_rr(std::size_t count) {
  std::vector<std::uint16_t> rr(count);
  for (std::size_t i = 0; i < count; ++i) rr[i] = static_cast<std::uint16_t>(1000 + i);
  return rr;
}

struct DecodeCase {
  const char* what;
  Bytes value;
  // Empty when the value must be refused.
  std::optional<Measurement> expected;
};

}  // namespace

TEST(HeartRateMeasurement, DecodesEveryFieldAndRefusesValuesTooShortForTheirFlags) {
  // Bit 0 of the flags selects a 16-bit rate, bits 1-2 the contact, bit 3 energy and bit 4 RR
  // values. With 0x19 the bytes 5A 00 give rate 90, 10 00 energy 16, and 00 03, 01 03, FF 02 the
  // RR values 768, 769 and 767. Rate and announced energy must be complete, whereas RR takes as
  // many whole pairs as remain, possibly none.
  const DecodeCase cases[] = {
      // rate format x energy field x RR count
      {"8-bit", {0x00, 0x48}, Measurement{72, kNone, {}, {}}},
      {"16-bit above 255", {0x01, 0x2C, 0x01}, Measurement{300, kNone, {}, {}}},
      {"16-bit uses both bytes", {0x01, 0xFF, 0xFF}, Measurement{65535, kNone, {}, {}}},
      {"8-bit, energy", {0x08, 0x4B, 0x10, 0x02}, Measurement{75, kNone, 0x0210, {}}},
      {"16-bit, energy", {0x09, 0x4B, 0x00, 0xFF, 0xFF}, Measurement{75, kNone, 0xFFFF, {}}},
      {"8-bit, one RR", {0x10, 0x40, 0x00, 0x04}, Measurement{64, kNone, {}, {1024}}},
      {"16-bit, one RR", {0x11, 0x40, 0x00, 0x00, 0x04}, Measurement{64, kNone, {}, {1024}}},
      {"8-bit, energy, one RR",
       {0x18, 0x40, 0x05, 0x00, 0x00, 0x04},
       Measurement{64, kNone, 5, {1024}}},
      {"16-bit, energy, three RR",
       {0x19, 0x5A, 0x00, 0x10, 0x00, 0x00, 0x03, 0x01, 0x03, 0xFF, 0x02},
       Measurement{90, kNone, 16, {768, 769, 767}}},
      {"RR flag, no RR", {0x10, 0x40}, Measurement{64, kNone, {}, {}}},
      {"RR flag with energy, no RR", {0x18, 0x40, 0x01, 0x00}, Measurement{64, kNone, 1, {}}},
      {"equal RR values are all kept",
       {0x10, 0x40, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04},
       Measurement{64, kNone, {}, {1024, 1024, 1024}}},
      {"odd trailing byte ignored",
       {0x10, 0x40, 0x00, 0x04, 0x07},
       Measurement{64, kNone, {}, {1024}}},
      {"lone odd RR byte ignored", {0x10, 0x40, 0x07}, Measurement{64, kNone, {}, {}}},
      {"bytes after the rate ignored without the RR flag",
       {0x00, 0x40, 0x00, 0x04},
       Measurement{64, kNone, {}, {}}},
      // contact: bits 1-2
      {"contact code 1", {0x02, 0x50}, Measurement{80, kNone, {}, {}}},
      {"contact code 2", {0x04, 0x50}, Measurement{80, kOff, {}, {}}},
      {"contact code 3", {0x06, 0x50}, Measurement{80, kOn, {}, {}}},
      {"contact with every flag",
       {0x1F, 0x50, 0x00, 0x01, 0x00, 0x00, 0x04},
       Measurement{80, kOn, 1, {1024}}},
      // the longest values: 9 RR at the default MTU, 255 at an attribute's 512 bytes
      {"20-byte value", long_rr_value(20), Measurement{60, kNone, {}, counting_rr(9)}},
      {"512-byte value", long_rr_value(512), Measurement{60, kNone, {}, counting_rr(255)}},
      // too short
      {"empty", {}, std::nullopt},
      {"flags only", {0x00}, std::nullopt},
      {"16-bit with one rate byte", {0x01, 0x48}, std::nullopt},
      {"energy announced, absent", {0x08, 0x48}, std::nullopt},
      {"energy announced, one byte", {0x08, 0x48, 0x01}, std::nullopt},
      {"16-bit, energy one byte short", {0x19, 0x48, 0x00, 0x01}, std::nullopt},
      {"zero is a value", {0x00, 0x00}, Measurement{0, kNone, {}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_heart_rate_measurement(c.value), c.expected) << c.what;
  }
}

TEST(HeartRateMeasurement, AValueThatDoesNotDecodeLeavesTheLastMeasurementAsItWas) {
  Measurement measurement;
  ASSERT_TRUE(
      decode_heart_rate_measurement(Bytes{0x1E, 0x40, 0x02, 0x00, 0x00, 0x04}, measurement));
  auto before = measurement;
  // The rate is complete and again 64, but the announced energy is missing. A decoder that stored
  // fields as it went would already have changed the contact, so lengths must be checked before
  // anything is written.
  EXPECT_FALSE(decode_heart_rate_measurement(Bytes{0x19, 0x40, 0x00}, measurement));
  EXPECT_EQ(measurement, before);
  // A success replaces everything: contact, energy and RR values of the earlier measurement must
  // not linger.
  ASSERT_TRUE(decode_heart_rate_measurement(Bytes{0x00, 0x41}, measurement));
  EXPECT_EQ(measurement, (Measurement{65, kNone, {}, {}}));
}

TEST(HeartRateMeasurement, RrShowsInMillisecondsRoundedOrToThreeDecimals) {
  struct Case {
    std::uint16_t rr_1024;
    std::uint32_t display_ms;
    double precise_ms;
  };
  // RR counts 1/1024 s, so 832 is 832 * 1000 / 1024 = 812.5 ms, shown as 813 because halves round
  // up. 65535 * 1000 needs more than 16 bits on the way to 63999.023.
  const Case cases[] = {
      {1024, 1000, 1000.0},      {512, 500, 500.0}, {1, 1, 0.977},
      {832, 813, 812.5},         {2, 2, 1.953},     {0, 0, 0.0},
      {65535, 63999, 63999.023},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rr_display_ms(c.rr_1024), c.display_ms) << c.rr_1024;
    EXPECT_DOUBLE_EQ(rr_precise_ms(c.rr_1024), c.precise_ms) << c.rr_1024;
  }
}

TEST(HeartRateSample, JsonIsCompactWithKeysInOrder) {
  // Absent energy is written as null and missing RR values as an empty array, so every key is
  // present in either case.
  EXPECT_EQ(to_json(HeartRateSample{72, 1700000000000, "a", {}, {}, {}}).dump(),
            R"({"bpm":72,"timestamp_ms":1700000000000,"device_id":"a","contact":"unsupported",)"
            R"("energy_kj":null,"rr_1024":[]})");
  EXPECT_EQ(to_json(HeartRateSample{64, 1, "b", SensorContact::kOn, 120, {1024, 1024, 990}}).dump(),
            R"({"bpm":64,"timestamp_ms":1,"device_id":"b","contact":"on",)"
            R"("energy_kj":120,"rr_1024":[1024,1024,990]})");
  EXPECT_EQ(to_json(HeartRateSample{64, 1, "b", SensorContact::kOff, {}, {}})["contact"], "off");
}

TEST(HeartRateSample, WallClockMillisecondsTruncateAndAreZeroBeforeTheEpoch) {
  using system = system_clock;
  // One nanosecond short of the next second still gives 999 ms; rounding would move the sample
  // into the future. The cast fits the value to the clock's own tick, which may be coarser.
  EXPECT_EQ(unix_millis(system::time_point(
                duration_cast<system::duration>(nanoseconds(1'700'000'000'999'999'999LL)))),
            1'700'000'000'999u);
  // A day before the epoch is a negative count, which would turn into a huge number if it were
  // simply converted to unsigned.
  EXPECT_EQ(unix_millis(system::time_point(duration_cast<system::duration>(seconds(-86400)))), 0u);
  EXPECT_EQ(unix_millis(system::time_point{}), 0u);
}
