// Manufacturer-specific advertisement data as any device in range may send it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ble/advertised_heart_rate.hpp"
#include "fuzz_check.hpp"

using namespace quellmora::ble;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  for (const auto& format : advertisement_formats()) {
    auto reading = format.parse(bytes);
    // Every reading comes from a byte of the input.
    if (reading) FUZZ_CHECK(std::ranges::find(bytes, reading->bpm) != bytes.end());
  }
  auto huami = parse_huami_heart_rate(bytes);
  FUZZ_CHECK(huami.has_value() == (size > 3 && data[3] != 0xFF && data[3] != 0));
  // Polar data without a skipped block is the rate block itself.
  if (size > 0 && (data[0] & 0x40) == 0) {
    auto polar = parse_polar_heart_rate(bytes);
    FUZZ_CHECK(polar.has_value() == (size >= 3));
    if (polar) FUZZ_CHECK(polar->bpm == (size > 3 ? data[3] : data[2]));
  }
  return 0;
}
