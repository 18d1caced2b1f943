/*
 * Converts between Unix milliseconds and fixed-width UTC text. Writing splits the instant into
 * calendar fields with civil_of, then prints them through append_civil, which the full text and
 * the file name stamp share, differing in the time separator and the milliseconds. Reading checks
 * length and punctuation first, then digits, then ranges, and yields nothing at the first
 * mismatch.
 */
#include "recording/utc_time.hpp"

#include <charconv>
#include <chrono>

namespace quellmora::recording {
namespace {

using namespace std::chrono;

struct Civil {
  int year;
  unsigned month, day, hour, minute, second, millis;
};

Civil civil_of(std::int64_t unix_ms) {
  sys_time<milliseconds> time{milliseconds(unix_ms)};
  // floor rounds towards the past, so instants before 1970 still get a time of day from midnight
  // on: -1 ms becomes 1969-12-31 and 23:59:59.999.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{time - day};
  return {int(date.year()),
          unsigned(date.month()),
          unsigned(date.day()),
          unsigned(clock.hours().count()),
          unsigned(clock.minutes().count()),
          unsigned(clock.seconds().count()),
          unsigned(clock.subseconds().count())};
}

void append_digits(std::string& out, unsigned value, int width) {
  // Filled from the right and padded with zeros, so 7 at width 3 gives "007". The buffer limits
  // width to 4, and higher digits are dropped.
  char digits[4];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

void append_civil(std::string& out, const Civil& at, char time_separator) {
  append_digits(out, static_cast<unsigned>(at.year), 4);
  out += '-';
  append_digits(out, at.month, 2);
  out += '-';
  append_digits(out, at.day, 2);
  out += 'T';
  append_digits(out, at.hour, 2);
  out += time_separator;
  append_digits(out, at.minute, 2);
  out += time_separator;
  append_digits(out, at.second, 2);
}

// A fixed-width number at `at` in `text`, or nothing.
std::optional<unsigned> digits_at(std::string_view text, std::size_t at, std::size_t width) {
  unsigned value = 0;
  const char* first = text.data() + at;
  auto [end, error] = std::from_chars(first, first + width, value);
  // from_chars stops at the first character that is no digit and takes no sign for an unsigned
  // value, so "1a" fails on the end check. The caller must ensure that the whole field lies inside
  // the text.
  if (error != std::errc() || end != first + width) return std::nullopt;
  return value;
}

}  // namespace

void append_utc_text(std::string& out, std::int64_t unix_ms) {
  auto at = civil_of(unix_ms);
  append_civil(out, at, ':');
  out += '.';
  append_digits(out, at.millis, 3);
  out += 'Z';
}

std::string utc_text(std::int64_t unix_ms) {
  std::string out;
  append_utc_text(out, unix_ms);
  return out;
}

std::optional<std::int64_t> parse_utc_text(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00.000Z";
  // The exact length keeps the fixed offsets below within the text.
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // A '0' in the shape marks a digit's place, which digits_at checks later; other characters
    // must match exactly.
    if (kShape[i] != '0' && text[i] != kShape[i]) return std::nullopt;
  }
  auto year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
  auto hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2);
  auto second = digits_at(text, 17, 2), millis = digits_at(text, 20, 3);
  if (!year || !month || !day || !hour || !minute || !second || !millis) return std::nullopt;
  year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                      std::chrono::day(*day)};
  // ok() rejects dates such as 30 February. A leap second written as 60 is refused too.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  auto time =
      sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + milliseconds(*millis);
  // Adding milliseconds makes the sum count in them: "1970-01-02T00:00:01.500Z" gives 86400000 +
  // 1500 = 86401500.
  return time.time_since_epoch().count();
}

std::string file_name_stamp(std::int64_t unix_ms) {
  std::string out;
  append_civil(out, civil_of(unix_ms), '-');
  out += 'Z';
  return out;
}

}  // namespace quellmora::recording
