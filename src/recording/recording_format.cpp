/*
 * Writes and reads the lines of a recording, with a parser for each kind of data line to match its
 * writer. The header and end marker are JSON objects behind a comment prefix, while samples are
 * comma-separated fields built without a JSON library. The parsers accept a line only as a whole:
 * a bad number, a missing field or text left over makes them return nothing or false, which is how
 * a damaged line is told from a good one. Times go through the UTC text helpers in both
 * directions.
 */
#include "recording/recording_format.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "recording/utc_time.hpp"

namespace quellmora::recording {
namespace {

using Json = nlohmann::json;

// Both prefixes end in a space, and the JSON starts right after it. Files already written can be
// read only while these stay the same.
constexpr std::string_view kHeaderPrefix = "# quellmora-recording ";
constexpr std::string_view kEndPrefix = "# end ";

template <class Number>
bool parse_number(std::string_view text, Number& into) {
  // Requiring a digit first rules out a minus sign, which from_chars would accept for signed
  // types. A value too large for the type fails too: "70000" does not fit 16 bits. The end check
  // below refuses trailing text such as "72x".
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
  return error == std::errc() && end == text.data() + text.size();
}

void append_number(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  std::array<char, 24> digits;
  auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

std::optional<ble::SensorContact> parse_contact(std::string_view text) {
  for (auto contact :
       {ble::SensorContact::kOn, ble::SensorContact::kOff, ble::SensorContact::kUnsupported}) {
    // Compares with the same text the writer uses, so the words are defined in one place.
    if (ble::contact_text(contact) == text) return contact;
  }
  return std::nullopt;
}

// "832.031" back to 1/1024 s: three decimals are finer than 1/1024 s, so rounding finds the
// value that was written.
bool parse_rr(std::string_view text, std::uint16_t& into) {
  auto dot = text.find('.');
  // The dot and exactly three decimals make 4 characters. "832.31" is refused, as its 31 would
  // otherwise be read as 031.
  if (dot == std::string_view::npos || text.size() - dot != 4) return false;
  std::uint32_t whole = 0, thousandths = 0;
  if (!parse_number(text.substr(0, dot), whole) || !parse_number(text.substr(dot + 1), thousandths))
    return false;
  std::uint64_t micro_units = std::uint64_t{whole} * 1000 + thousandths;  // in 0.001 ms
  // The inverse of the 15625 / 16 in append_rr_ms, with about half the divisor added to round.
  // "832.031" gives 832031 * 16 = 13312496; plain division would give 851, but with 7812 added it
  // gives 852, the value that was written.
  std::uint64_t raw = (micro_units * 16 + 7812) / 15625;
  // "64000.000" comes out as 65536, one more than the raw 16-bit value can hold.
  if (raw > 0xFFFF) return false;
  into = static_cast<std::uint16_t>(raw);
  return true;
}

bool parse_rr_list(std::string_view text, std::vector<std::uint16_t>& into) {
  into.clear();
  while (!text.empty()) {
    auto end = text.find(';');
    std::uint16_t rr = 0;
    if (!parse_rr(text.substr(0, end), rr)) return false;
    into.push_back(rr);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    // A ';' must be followed by another interval. Without this check "832.031;" would end the loop
    // and pass as a list of one. A list that is empty from the start is valid: the notification
    // had no intervals.
    if (text.empty()) return false;
  }
  return true;
}

// The JSON object after a comment line's prefix.
std::optional<Json> comment_object(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  // With exceptions turned off, bad JSON comes back as a discarded value, which is not an object
  // and so fails the next check.
  Json object = Json::parse(line.substr(prefix.size()), nullptr, false);
  if (!object.is_object()) return std::nullopt;
  return object;
}

std::optional<std::string> string_field(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int64_t> integer_field(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // Numbers above INT64_MAX are held as unsigned and would turn negative in the conversion below.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
  return found->get<std::int64_t>();
}

}  // namespace

std::string header_lines(const RecordingHeader& header) {
  Json object = {{"version", header.version},
                 {"sensor_id", header.sensor_id},
                 {"sensor_name", header.sensor_name},
                 {"start", utc_text(header.start_unix_ms)}};
  // Names that are not valid UTF-8 are written with replacement characters, not refused.
  return std::string(kHeaderPrefix) + object.dump(-1, ' ', false, Json::error_handler_t::replace) +
         "\n" + std::string(kColumnLine) + "\n";
}

std::optional<RecordingHeader> parse_header_line(std::string_view line) {
  auto object = comment_object(line, kHeaderPrefix);
  if (!object) return std::nullopt;
  auto version = integer_field(*object, "version");
  auto start = string_field(*object, "start");
  auto start_ms = start ? parse_utc_text(*start) : std::nullopt;
  // Version and start are required, while a missing sensor id or name becomes empty text. The
  // upper bound keeps the cast to int in range; versions newer than kFormatVersion pass and are
  // left for the caller to judge.
  if (!version || !start_ms || *version < 1 || *version > 1'000'000) return std::nullopt;
  RecordingHeader header;
  header.version = static_cast<int>(*version);
  header.start_unix_ms = *start_ms;
  header.sensor_id = string_field(*object, "sensor_id").value_or("");
  header.sensor_name = string_field(*object, "sensor_name").value_or("");
  return header;
}

void append_rr_ms(std::string& out, std::uint16_t rr_1024) {
  // 1000 / 1024 ms = 15625 / 16 thousandths of a ms; + 8 rounds to the nearest.
  std::uint64_t thousandths = (std::uint64_t{rr_1024} * 15625 + 8) / 16;
  append_number(out, thousandths / 1000);
  out += '.';
  auto fraction = static_cast<unsigned>(thousandths % 1000);
  // Written digit by digit to keep leading zeros: append_number would turn a fraction of 31 into
  // "31" instead of "031".
  out += static_cast<char>('0' + fraction / 100);
  out += static_cast<char>('0' + fraction / 10 % 10);
  out += static_cast<char>('0' + fraction % 10);
}

void append_sample_line(std::string& out, const RecordedSample& sample) {
  // A negative time would become a huge number in the unsigned cast, so it is written as 0.
  append_number(out, static_cast<std::uint64_t>(sample.t_ms < 0 ? 0 : sample.t_ms));
  out += ',';
  append_utc_text(out, sample.unix_ms);
  out += ',';
  append_number(out, sample.bpm);
  out += ',';
  out += ble::contact_text(sample.contact);
  out += ',';
  // No energy leaves the field empty, which keeps it distinct from a measured 0.
  if (sample.energy_kj) append_number(out, *sample.energy_kj);
  out += ',';
  for (std::size_t i = 0; i < sample.rr_1024.size(); ++i) {
    if (i > 0) out += ';';
    append_rr_ms(out, sample.rr_1024[i]);
  }
  out += '\n';
}

bool parse_sample_line(std::string_view line, RecordedSample& into) {
  std::array<std::string_view, 6> fields;
  std::size_t count = 0;
  // The last field takes the rest of the line, so that a seventh field makes it invalid.
  for (; count + 1 < fields.size(); ++count) {
    auto comma = line.find(',');
    if (comma == std::string_view::npos) return false;
    fields[count] = line.substr(0, comma);
    line.remove_prefix(comma + 1);
  }
  fields[count] = line;
  auto unix_ms = parse_utc_text(fields[1]);
  auto contact = parse_contact(fields[3]);
  if (!parse_number(fields[0], into.t_ms) || !unix_ms || !parse_number(fields[2], into.bpm) ||
      !contact)
    return false;
  into.unix_ms = *unix_ms;
  into.contact = *contact;
  // `into` may still hold the previous line's values, so a line without energy has to clear them.
  into.energy_kj.reset();
  if (!fields[4].empty()) {
    std::uint16_t energy = 0;
    if (!parse_number(fields[4], energy)) return false;
    into.energy_kj = energy;
  }
  return parse_rr_list(fields[5], into.rr_1024);
}

std::string end_marker_line(const EndMarker& marker) {
  Json object = {
      {"t_ms", marker.t_ms}, {"utc", utc_text(marker.unix_ms)}, {"recovered", marker.recovered}};
  return std::string(kEndPrefix) + object.dump() + "\n";
}

std::optional<EndMarker> parse_end_marker_line(std::string_view line) {
  auto object = comment_object(line, kEndPrefix);
  if (!object) return std::nullopt;
  auto t_ms = integer_field(*object, "t_ms");
  auto utc = string_field(*object, "utc");
  auto unix_ms = utc ? parse_utc_text(*utc) : std::nullopt;
  if (!t_ms || *t_ms < 0 || !unix_ms) return std::nullopt;
  // Optional when read: a marker whose `recovered` is missing or not a boolean counts as false,
  // while a bad time makes the whole marker invalid.
  auto recovered = object->find("recovered");
  return EndMarker{*t_ms, *unix_ms,
                   recovered != object->end() && recovered->is_boolean() && recovered->get<bool>()};
}

}  // namespace quellmora::recording
