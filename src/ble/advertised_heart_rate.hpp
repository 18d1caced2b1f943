#pragma once
// Heart rates that sensors broadcast in their advertisements' manufacturer-specific data, read
// without a link. Pure functions over the bytes BlueZ gives for one company identifier (BlueZ
// strips the two bytes of the identifier itself).
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "platform/ble/central.hpp"

namespace quellmora::ble {

struct AdvertisedHeartRate {
  std::uint8_t bpm = 0;
  std::optional<bool> contact;  // the skin contact the sensor reports, where it reports one
  // Changes with each new value, so that a repeated advertisement is not taken for a new beat.
  std::optional<std::uint8_t> counter;
  std::optional<bool> battery_fine;
  bool operator==(const AdvertisedHeartRate&) const = default;
};

using AdvertisementParser = std::optional<AdvertisedHeartRate> (*)(std::span<const std::uint8_t>);

// Bluetooth SIG company identifiers of the makers whose formats are known.
inline constexpr std::uint16_t kPolarCompanyId = 0x006B;
inline constexpr std::uint16_t kHuamiCompanyId = 0x0157;

// Polar's blocks: a block whose first byte has bit 6 set is 2 + (its second byte) bytes long and
// carries something else; the first block without bit 6 is the heart rate and runs to the end.
std::optional<AdvertisedHeartRate> parse_polar_heart_rate(std::span<const std::uint8_t> data);
// Huami's heart-rate sharing mode: byte 3 is the rate, 0xFF when there is none.
std::optional<AdvertisedHeartRate> parse_huami_heart_rate(std::span<const std::uint8_t> data);

struct AdvertisementFormat {
  std::uint16_t company_id;
  std::string_view name;
  AdvertisementParser parse;
};

// Every known format; a new maker's format is one more entry.
std::span<const AdvertisementFormat> advertisement_formats();
// The format of a company's data; null when it is not known.
const AdvertisementFormat* advertisement_format(std::uint16_t company_id);
// The reading of the first known maker's data that holds one.
std::optional<AdvertisedHeartRate> advertised_heart_rate(
    const std::map<std::uint16_t, Bytes>& manufacturer_data);

}  // namespace quellmora::ble
