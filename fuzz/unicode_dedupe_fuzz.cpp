// Names as sensors advertise them, through the trimming and case folding that decide which
// entries of the device list are one sensor.
#include <cstddef>
#include <cstdint>
#include <set>

#include "ble/device_list.hpp"
#include "ble/unicode_text.hpp"
#include "fuzz_check.hpp"
#include "fuzzer/FuzzedDataProvider.h"

using namespace quellmora::ble;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<BleDevice> devices;
  while (input.remaining_bytes() > 0 && devices.size() < 16) {
    BleDevice device;
    device.id = std::to_string(devices.size());
    if (input.ConsumeBool()) device.name = input.ConsumeRandomLengthString(64);
    if (input.ConsumeBool()) device.rssi = input.ConsumeIntegral<std::int16_t>();
    device.last_seen_ms = input.ConsumeIntegral<std::uint8_t>();
    if (device.name) {
      auto trimmed = trim_white_space(*device.name);
      // A view into the name itself, never past its ends.
      FUZZ_CHECK(trimmed.data() >= device.name->data() &&
                 trimmed.data() + trimmed.size() <= device.name->data() + device.name->size());
      (void)to_unicode_lower(trimmed);
    }
    devices.push_back(std::move(device));
  }
  auto chosen = dedupe_devices(devices);
  FUZZ_CHECK(chosen.size() <= devices.size());
  FUZZ_CHECK(devices.empty() == chosen.empty());
  // One entry per sensor: de-duplicating again changes nothing.
  FUZZ_CHECK(dedupe_devices(chosen) == chosen);
  std::set<std::string> ids;
  for (const auto& device : chosen) FUZZ_CHECK(ids.insert(device.id).second);
  return 0;
}
