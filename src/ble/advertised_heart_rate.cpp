#include "ble/advertised_heart_rate.hpp"

#include <algorithm>
#include <array>

namespace quellmora::ble {
namespace {

constexpr std::uint8_t kPolarOtherBlock = 0x40;
constexpr std::uint8_t kPolarBatteryFine = 0x01;
constexpr std::uint8_t kPolarContact = 0x02;
constexpr int kPolarCounterShift = 2;
constexpr std::uint8_t kPolarCounterMask = 0x07;
constexpr std::size_t kPolarHeartRateMinimum = 3;

constexpr std::size_t kHuamiRateOffset = 3;
constexpr std::uint8_t kHuamiNoRate = 0xFF;

constexpr std::array kFormats{
    AdvertisementFormat{kPolarCompanyId, "Polar", parse_polar_heart_rate},
    AdvertisementFormat{kHuamiCompanyId, "Huami", parse_huami_heart_rate},
};

// Where Polar's heart-rate block starts; none when a block runs past the end or none is left.
std::optional<std::size_t> polar_heart_rate_block(std::span<const std::uint8_t> data) {
  std::size_t at = 0;
  while (at < data.size() && (data[at] & kPolarOtherBlock) != 0) {
    if (at + 1 >= data.size()) return std::nullopt;
    std::size_t length = 2 + std::size_t{data[at + 1]};
    if (length > data.size() - at) return std::nullopt;
    at += length;
  }
  if (at >= data.size()) return std::nullopt;
  return at;
}

}  // namespace

std::optional<AdvertisedHeartRate> parse_polar_heart_rate(std::span<const std::uint8_t> data) {
  auto start = polar_heart_rate_block(data);
  if (!start) return std::nullopt;
  // The heart-rate block is the last one in every sample seen, so it is taken to run to the end;
  // of what follows its fourth byte nothing is read.
  auto block = data.subspan(*start);
  if (block.size() < kPolarHeartRateMinimum) return std::nullopt;
  std::uint8_t flags = block[0];
  AdvertisedHeartRate reading;
  // Byte 2 is a fast average; byte 3, where the sensor sends it, the slow one its own display
  // shows.
  reading.bpm = block.size() > 3 ? block[3] : block[2];
  reading.contact = (flags & kPolarContact) != 0;
  reading.counter = static_cast<std::uint8_t>((flags >> kPolarCounterShift) & kPolarCounterMask);
  reading.battery_fine = (flags & kPolarBatteryFine) != 0;
  return reading;
}

std::optional<AdvertisedHeartRate> parse_huami_heart_rate(std::span<const std::uint8_t> data) {
  if (data.size() <= kHuamiRateOffset) return std::nullopt;
  std::uint8_t bpm = data[kHuamiRateOffset];
  // 0 comes while the band's optical sensor warms up: no rate yet, as 0xFF says outright.
  if (bpm == kHuamiNoRate || bpm == 0) return std::nullopt;
  return AdvertisedHeartRate{bpm, std::nullopt, std::nullopt, std::nullopt};
}

std::span<const AdvertisementFormat> advertisement_formats() {
  return kFormats;
}

const AdvertisementFormat* advertisement_format(std::uint16_t company_id) {
  auto found = std::ranges::find(kFormats, company_id, &AdvertisementFormat::company_id);
  return found == kFormats.end() ? nullptr : &*found;
}

std::optional<AdvertisedHeartRate> advertised_heart_rate(
    const std::map<std::uint16_t, Bytes>& manufacturer_data) {
  for (const auto& [company_id, data] : manufacturer_data) {
    const auto* format = advertisement_format(company_id);
    if (!format) continue;
    if (auto reading = format->parse(data)) return reading;
  }
  return std::nullopt;
}

}  // namespace quellmora::ble
