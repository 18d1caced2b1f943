// Heart Rate Measurement values as any sensor may send them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ble/measurement.hpp"
#include "fuzz_check.hpp"

using namespace quellmora::ble;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> value(data, size);
  auto bpm = decode_heart_rate_measurement(value);
  bool sixteen_bits = size > 0 && (data[0] & 0x01) != 0;
  std::size_t needed = sixteen_bits ? 3 : 2;
  FUZZ_CHECK(bpm.has_value() == (size >= needed));
  if (bpm && !sixteen_bits) FUZZ_CHECK(*bpm == data[1]);
  if (bpm && sixteen_bits) FUZZ_CHECK(*bpm == (data[1] | (data[2] << 8)));
  if (bpm) {
    auto json = to_json(HeartRateSample{*bpm, 1, "AA:BB"});
    FUZZ_CHECK(json["bpm"] == *bpm);
  }
  return 0;
}
