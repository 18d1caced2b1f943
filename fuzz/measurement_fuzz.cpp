// Heart Rate Measurement values as any sensor may send them: the decoder reads exactly what the
// flags announce, every RR pair to the end, and its sample serialises with the same values.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ble/measurement.hpp"
#include "fuzz_check.hpp"

using namespace quellmora::ble;

namespace {

std::uint16_t read_16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> value(data, size);
  auto measurement = decode_heart_rate_measurement(value);
  if (size == 0) {
    FUZZ_CHECK(!measurement);
    return 0;
  }
  const std::uint8_t flags = data[0];
  const bool sixteen_bits = (flags & 0x01) != 0;
  const bool has_energy = (flags & 0x08) != 0;
  const bool has_rr = (flags & 0x10) != 0;
  const std::size_t header = 1 + (sixteen_bits ? 2 : 1) + (has_energy ? 2 : 0);
  FUZZ_CHECK(measurement.has_value() == (size >= header));
  if (!measurement) return 0;

  FUZZ_CHECK(measurement->bpm == (sixteen_bits ? read_16(data + 1) : data[1]));
  const int contact_bits = (flags >> 1) & 0x03;
  FUZZ_CHECK((measurement->contact == SensorContact::kOn) == (contact_bits == 3));
  FUZZ_CHECK((measurement->contact == SensorContact::kOff) == (contact_bits == 2));
  FUZZ_CHECK(measurement->energy_kj.has_value() == has_energy);
  if (has_energy) FUZZ_CHECK(*measurement->energy_kj == read_16(data + header - 2));
  const auto& rr = measurement->rr_1024;
  FUZZ_CHECK(rr.size() == (has_rr ? (size - header) / 2 : 0));
  for (std::size_t i = 0; i < rr.size(); ++i) {
    FUZZ_CHECK(rr[i] == read_16(data + header + 2 * i));
    FUZZ_CHECK(rr_display_ms(rr[i]) <= rr[i]);  // a 1/1024 s unit is shorter than 1 ms
  }

  // Decoding into a measurement that held another value gives the same result.
  Measurement reused{1, SensorContact::kOn, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  FUZZ_CHECK(decode_heart_rate_measurement(value, reused) && reused == *measurement);

  HeartRateSample sample{measurement->bpm,       1, "AA:BB", measurement->contact,
                         measurement->energy_kj, rr};
  auto json = to_json(sample);
  FUZZ_CHECK(json["bpm"] == measurement->bpm);
  FUZZ_CHECK(json["rr_1024"].size() == rr.size());
  FUZZ_CHECK(json["energy_kj"].is_null() == !has_energy);
  return 0;
}
