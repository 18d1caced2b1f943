#pragma once
// Unicode-aware text helpers for names that sensors advertise, which are UTF-8 in any script.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quellmora::ble {

// The text without the code points of the Unicode White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower case (root locale), so that e.g. "ÄPFEL" and "äpfel" compare equal.
std::string to_unicode_lower(std::string_view text);

// Well-formed UTF-8: no stray, truncated or overlong sequences, no surrogates.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace quellmora::ble
