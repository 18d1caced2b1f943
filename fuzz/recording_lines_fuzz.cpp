// Lines of a recording file as a crash or a disk may leave them: a line the parser takes writes
// back as the same line, and a notification built from any values reads back as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "recording/recording_format.hpp"

using namespace quellmora;
using namespace quellmora::recording;

// Uses the same bytes twice. First they are a line, offered to the sample, header and end marker
// parsers; whatever one accepts is written out, parsed again and compared by value, not by text.
// Then they supply the fields of a sample, which must survive writing and reading.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // The parsers take one line without its newline; with no newline in the input, find gives npos
  // and the whole input stays.
  line = line.substr(0, line.find('\n'));

  RecordedSample parsed;
  if (parse_sample_line(line, parsed)) {
    std::string again;
    append_sample_line(again, parsed);
    RecordedSample reparsed;
    // The writer ends its line with a newline, which is cut off before parsing.
    FUZZ_CHECK(parse_sample_line(std::string_view(again).substr(0, again.size() - 1), reparsed));
    FUZZ_CHECK(reparsed == parsed);
  }
  if (auto header = parse_header_line(line)) {
    auto lines = header_lines(*header);
    // Only the first of the header's lines is parsed back.
    FUZZ_CHECK(parse_header_line(lines.substr(0, lines.find('\n'))) == header);
  }
  if (auto end = parse_end_marker_line(line)) {
    auto again = end_marker_line(*end);
    FUZZ_CHECK(parse_end_marker_line(std::string_view(again).substr(0, again.size() - 1)) == end);
  }

  FuzzedDataProvider values(data, size);
  RecordedSample built;
  // The upper bound, 2^40 ms, is nearly 35 years of session time.
  built.t_ms = values.ConsumeIntegralInRange<std::int64_t>(0, 1LL << 40);
  built.unix_ms = values.ConsumeIntegralInRange<std::int64_t>(0, 253402300799999);  // to 9999
  built.bpm = values.ConsumeIntegral<std::uint16_t>();
  built.contact = static_cast<ble::SensorContact>(values.ConsumeIntegralInRange(0, 2));
  if (values.ConsumeBool()) built.energy_kj = values.ConsumeIntegral<std::uint16_t>();
  // Each RR value takes two bytes, so the loop ends with at most one byte left over.
  while (values.remaining_bytes() >= 2)
    built.rr_1024.push_back(values.ConsumeIntegral<std::uint16_t>());
  std::string written;
  append_sample_line(written, built);
  // The first newline must also be the last byte, or one sample would read as two lines.
  FUZZ_CHECK(written.find('\n') == written.size() - 1);
  RecordedSample read;
  FUZZ_CHECK(parse_sample_line(std::string_view(written).substr(0, written.size() - 1), read));
  FUZZ_CHECK(read == built);
  return 0;
}
