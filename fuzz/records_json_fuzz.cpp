// The records the core sends to pages, with text of any bytes: the JSON always serialises, and
// valid text comes back unchanged.
#include <cstddef>
#include <cstdint>

#include "ble/records.hpp"
#include "ble/unicode_text.hpp"
#include "fuzz_check.hpp"
#include "fuzzer/FuzzedDataProvider.h"

using namespace quellmora::ble;

namespace {

// Builds each kind of record from fuzzed fields and passes its JSON through check_round_trip,
// which dumps and parses it. The validity of the two fuzzed strings is worked out once and decides
// how strict that comparison is.
bool valid(const std::string& text) {
  return is_valid_utf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// As the shell serialises a payload: invalid UTF-8 replaced, never thrown over.
void check_round_trip(const Json& json, bool all_text_valid) {
  // The replace handler puts U+FFFD where bytes are invalid; the default handler would throw.
  auto text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  // With exceptions off, a parse failure comes back as a discarded value, which the next check
  // catches.
  auto parsed = Json::parse(text, nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded());
  // Replacing bytes inside a string leaves the number of members alone, so this holds for invalid
  // text too.
  FUZZ_CHECK(parsed.size() == json.size());
  if (all_text_valid) FUZZ_CHECK(parsed == json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  auto id = input.ConsumeRandomLengthString(40);
  auto text = input.ConsumeRandomLengthString(300);
  // One flag covers both strings, even for a record that carries just one of them. That may skip
  // an equality check but cannot cause a false failure.
  bool texts_valid = valid(id) && valid(text);

  // Braced initialisers are evaluated left to right, so the same input always fills the same
  // fields, which replaying a failure depends on.
  BleDevice device{id,
                   std::nullopt,
                   std::nullopt,
                   input.ConsumeBool(),
                   input.ConsumeBool(),
                   input.ConsumeIntegral<std::uint64_t>()};
  if (input.ConsumeBool()) device.name = text;
  if (input.ConsumeBool()) device.rssi = input.ConsumeIntegral<std::int16_t>();
  check_round_trip(to_json(device), texts_valid);
  HeartRateSample sample{input.ConsumeIntegral<std::uint16_t>(),
                         input.ConsumeIntegral<std::uint64_t>(),
                         id,
                         input.PickValueInArray({SensorContact::kUnsupported, SensorContact::kOff,
                                                 SensorContact::kOn}),
                         std::nullopt,
                         {}};
  if (input.ConsumeBool()) sample.energy_kj = input.ConsumeIntegral<std::uint16_t>();
  // The count is drawn before the values; once the input runs out, the provider returns the lowest
  // value of the range, here 0.
  sample.rr_1024.resize(input.ConsumeIntegralInRange<std::size_t>(0, 255));
  for (auto& rr : sample.rr_1024) rr = input.ConsumeIntegral<std::uint16_t>();
  check_round_trip(to_json(sample), texts_valid);
  // The two optional fields are filled independently, so all four combinations of present and
  // absent can occur.
  ConnectionStatePayload state{text, std::nullopt, std::nullopt};
  if (input.ConsumeBool()) state.device_id = id;
  if (input.ConsumeBool()) state.message = text;
  check_round_trip(to_json(state), texts_valid);
  check_round_trip(to_json(BatteryLevelPayload{id, input.ConsumeIntegral<std::uint8_t>()}),
                   texts_valid);
  check_round_trip(to_json(DeviceInfoPayload{id, text, text, text, text}), texts_valid);
  return 0;
}
