#pragma once
// Wall times as recordings carry them: ISO 8601 in UTC with milliseconds, in Unix milliseconds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellmora::recording {

// "2026-12-18T08:12:03.123Z"
void append_utc_text(std::string& out, std::int64_t unix_ms);
std::string utc_text(std::int64_t unix_ms);
// Reads exactly the form above; nothing else.
std::optional<std::int64_t> parse_utc_text(std::string_view text);
// "2026-12-18T08-12-03Z": the same instant to the second, with no ':' for file names.
std::string file_name_stamp(std::int64_t unix_ms);

}  // namespace quellmora::recording
