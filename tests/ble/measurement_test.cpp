#include <gtest/gtest.h>

#include <chrono>

#include "ble/measurement.hpp"
#include "ble/records.hpp"

using namespace quellmora::ble;
using namespace std::chrono;

namespace {

struct DecodeCase {
  const char* what;
  std::vector<std::uint8_t> value;
  std::optional<std::uint16_t> bpm;
};

}  // namespace

TEST(HeartRateMeasurement, DecodesTheValueFieldAndIgnoresValuesTooShortForTheirFormat) {
  const DecodeCase cases[] = {
      {"8-bit value", {0x00, 0x48}, 72},
      {"16-bit value", {0x01, 0x48, 0x00}, 72},
      {"16-bit value above 255", {0x01, 0x2C, 0x01}, 300},
      {"16-bit value uses both bytes", {0x01, 0xFF, 0xFF}, 65535},
      {"16-bit format with one value byte", {0x01, 0x48}, std::nullopt},
      {"sensor-contact bits ignored", {0x06, 0x50}, 80},
      {"RR intervals ignored", {0x10, 0x40, 0x00, 0x04}, 64},
      {"energy expended ignored", {0x08, 0x4B, 0x10, 0x00}, 75},
      {"every flag, 16-bit", {0x1F, 0x5A, 0x00, 0x10, 0x00, 0x00, 0x04}, 90},
      {"one byte", {0x00}, std::nullopt},
      {"empty", {}, std::nullopt},
      {"zero is a value", {0x00, 0x00}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_heart_rate_measurement(c.value), c.bpm) << c.what;
  }
}

TEST(HeartRateSample, JsonIsCompactWithKeysInOrder) {
  EXPECT_EQ(to_json(HeartRateSample{72, 1700000000000, "a"}).dump(),
            R"({"bpm":72,"timestamp_ms":1700000000000,"device_id":"a"})");
}

TEST(HeartRateSample, WallClockMillisecondsTruncateAndAreZeroBeforeTheEpoch) {
  using system = system_clock;
  EXPECT_EQ(unix_millis(system::time_point(
                duration_cast<system::duration>(nanoseconds(1'700'000'000'999'999'999LL)))),
            1'700'000'000'999u);
  EXPECT_EQ(unix_millis(system::time_point(duration_cast<system::duration>(seconds(-86400)))), 0u);
  EXPECT_EQ(unix_millis(system::time_point{}), 0u);
}
