/*
 * Checks how a heart rate is read from the manufacturer data that sensors broadcast, with no
 * connection involved. Tables of raw bytes go through the two parsers, where no value means that
 * the bytes carry no usable rate. The last test goes one level up: a company identifier selects
 * the parser, and a list of entries yields the reading of one that has a rate.
 */
#include "ble/advertised_heart_rate.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace quellmora::ble;

namespace {

// One row of a parser table; `what` is printed when the row fails, and an empty `reading` means
// the parser must refuse the bytes.
struct ParseCase {
  const char* what;
  std::vector<std::uint8_t> data;
  std::optional<AdvertisedHeartRate> reading;
};

AdvertisedHeartRate polar(std::uint8_t bpm, bool contact, std::uint8_t counter, bool battery) {
  return {bpm, contact, counter, battery};
}

// This format yields a rate alone, so contact, counter and battery are absent rather than false or
// zero.
AdvertisedHeartRate huami(std::uint8_t bpm) {
  return {bpm, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

TEST(PolarAdvertisement, ReadsTheHeartRateBlockAfterSkippedBlocks) {
  // In these rows a skipped block has bit 6 set in its first byte, followed by a length and that
  // many bytes; a rate block has the bit clear. In the first row 0x72 skips six bytes, then 0x33
  // gives battery (bit 0), contact (bit 1) and counter 4 (bits 2-4), and 0x3C is 60 bpm. With four
  // bytes in the rate block the fourth is the rate: 0x4B, 75, not 0x50.
  const ParseCase cases[] = {
      {"optical sensor: an 8-byte block, then the rate",
       {0x72, 0x06, 0x7F, 0x44, 0x37, 0x00, 0x00, 0x00, 0x33, 0x00, 0x3C},
       polar(60, true, 4, true)},
      {"older strap: the rate block alone", {0x03, 0x00, 0x48}, polar(72, true, 0, true)},
      {"the slow average wins over the fast one",
       {0x00, 0x00, 0x50, 0x4B},
       polar(75, false, 0, false)},
      {"bytes after the fourth are not read",
       {0x00, 0x00, 0x50, 0x4B, 0xFF, 0xFF},
       polar(75, false, 0, false)},
      {"contact alone", {0x02, 0x00, 0x41}, polar(65, true, 0, false)},
      {"battery alone", {0x01, 0x00, 0x41}, polar(65, false, 0, true)},
      {"the counter is bits 2-4", {0x1C, 0x00, 0x41}, polar(65, false, 7, false)},
      {"bits above the counter are not the counter",
       {0xA0, 0x00, 0x41},
       polar(65, false, 0, false)},
      {"an empty skipped block", {0x40, 0x00, 0x02, 0x00, 0x5A}, polar(90, true, 0, false)},
      {"two skipped blocks",
       {0x41, 0x01, 0xAA, 0x7F, 0x00, 0x06, 0x00, 0x5A},
       polar(90, true, 1, false)},
      {"zero is passed on with its contact bit", {0x04, 0x00, 0x00}, polar(0, false, 1, false)},
      {"a skipped block running past the end",
       {0x72, 0x06, 0x7F, 0x44, 0x33, 0x00, 0x3C},
       std::nullopt},
      {"a skipped block without its length", {0x72}, std::nullopt},
      {"a skipped block and nothing after it", {0x40, 0x01, 0x00}, std::nullopt},
      {"a rate block of two bytes", {0x72, 0x06, 0, 0, 0, 0, 0, 0, 0x33, 0x00}, std::nullopt},
      {"a rate block of one byte", {0x33}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_polar_heart_rate(c.data), c.reading) << c.what;
  }
}

TEST(PolarAdvertisement, AnAdvancingCounterTellsANewValueFromARepeatedOne) {
  // The flag bytes are 0x17 and 0x1B: same rate of 72, same contact and battery bits, counters 5
  // and 6.
  std::vector<std::uint8_t> first{0x03 | (5 << 2), 0x00, 0x48};
  std::vector<std::uint8_t> next{0x03 | (6 << 2), 0x00, 0x48};
  EXPECT_NE(parse_polar_heart_rate(first)->counter, parse_polar_heart_rate(next)->counter);
  EXPECT_EQ(parse_polar_heart_rate(first)->bpm, parse_polar_heart_rate(next)->bpm);
}

TEST(HuamiAdvertisement, ByteThreeIsTheRateWhenThereIsOne) {
  std::vector<std::uint8_t> band(24, 0x00);
  band[0] = 0x02, band[1] = 0xFF, band[2] = 0xFF, band[3] = 0x48;
  const ParseCase cases[] = {
      {"sharing band, 24 bytes", band, huami(72)},
      {"exactly four bytes", {0x02, 0xFF, 0xFF, 0xB4}, huami(180)},
      {"0xFF: no rate", {0x02, 0xFF, 0xFF, 0xFF, 0x00}, std::nullopt},
      {"0: still warming up", {0x02, 0xFF, 0xFF, 0x00, 0x00}, std::nullopt},
      {"three bytes", {0x02, 0xFF, 0xFF}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_huami_heart_rate(c.data), c.reading) << c.what;
  }
}

TEST(AdvertisementFormats, PickTheParserByCompanyAndSkipUnknownMakers) {
  EXPECT_EQ(advertisement_format(0x006B)->name, "Polar");
  EXPECT_EQ(advertisement_format(0x0157)->name, "Huami");
  EXPECT_EQ(advertisement_format(0x004C), nullptr);
  for (const auto& format : advertisement_formats()) {
    // Comparing addresses shows that the lookup returns the table's own entry, and that no earlier
    // entry takes the same identifier.
    EXPECT_EQ(advertisement_format(format.company_id), &format) << format.name;
  }

  const Bytes polar_bytes{0x03, 0x00, 0x48};
  // The same bytes under another company are not read as Polar's.
  EXPECT_EQ(advertised_heart_rate({{0x004C, polar_bytes}}), std::nullopt);
  // An unknown company's entry is passed over and the search goes on to the next one.
  EXPECT_EQ(advertised_heart_rate({{0x004C, polar_bytes}, {kPolarCompanyId, polar_bytes}})->bpm,
            72);
  // A maker's entry without a rate does not hide another's that has one.
  EXPECT_EQ(
      advertised_heart_rate({{kPolarCompanyId, {0x72}}, {kHuamiCompanyId, {2, 0xFF, 0xFF, 61}}}),
      huami(61));
  EXPECT_EQ(advertised_heart_rate({}), std::nullopt);
}
