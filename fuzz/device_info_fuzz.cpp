// Device information strings as a sensor sends them: UTF-8 checked against ICU's own decoder,
// then the record the front end gets.
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "ble/device_info.hpp"
#include "ble/records.hpp"
#include "ble/unicode_text.hpp"
#include "fuzz_check.hpp"

using namespace quellmora::ble;

namespace {

// Holds the UTF-8 check to ICU's verdict on the same bytes, then sends the value through the text
// and sensor location conversions and into a JSON record.
bool icu_accepts(std::span<const std::uint8_t> bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // With no buffer ICU only measures: valid text that is not empty reports an overflow, while
  // malformed bytes give a different error.
  u_strFromUTF8(nullptr, 0, &length, reinterpret_cast<const char*>(bytes.data()),
                static_cast<int32_t>(bytes.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status) ||
         status == U_STRING_NOT_TERMINATED_WARNING;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> value(data, size);
  bool valid = is_valid_utf8(value);
  FUZZ_CHECK(valid == icu_accepts(value));
  auto text = characteristic_text(value);
  FUZZ_CHECK(valid ? text.size() == size : text.empty());
  auto location = sensor_location_text(value);
  FUZZ_CHECK(!location.empty());
  auto json = to_json(DeviceInfoPayload{"AA:BB", text, text, location, text});
  // dump() throws on invalid UTF-8, so this relies on the text being empty for invalid input, as
  // checked above.
  FUZZ_CHECK(Json::parse(json.dump()) == json);
  return 0;
}
