/*
 * Trims, lower-cases and validates UTF-8 through ICU, with no state between calls. Trimming and
 * validation index with int32_t, so both test the size against that limit before narrowing it;
 * trimming hands back longer text unchanged, validation refuses it.
 */
#include "ble/unicode_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

namespace quellmora::ble {
namespace {

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

bool is_white_space(UChar32 code_point) {
  // Ill-formed bytes decode to a negative value; they count as text, so trimming stops at them.
  return code_point >= 0 && u_isUWhiteSpace(code_point);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return text;
  }
  const auto* bytes = bytes_of(text);
  const auto length = static_cast<std::int32_t>(text.size());

  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 code_point;
    U8_NEXT(bytes, next, length, code_point);
    if (!is_white_space(code_point)) break;
    begin = next;
  }
  std::int32_t end = length;
  // All-white-space text has already moved begin to length, so this loop is skipped and the result
  // is empty.
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 code_point;
    U8_PREV(bytes, begin, previous, code_point);
    if (!is_white_space(code_point)) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

std::string to_unicode_lower(std::string_view text) {
  std::string lower;
  // The size is only a capacity hint, as lower case can take more bytes than its input.
  icu::StringByteSink<std::string> sink(&lower, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), text.size()), sink, nullptr,
                            status);
  // On failure the sink may hold partial output, so the input is returned instead.
  if (U_FAILURE(status)) return std::string(text);
  return lower;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return false;
  }
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t index = 0;
  while (index < length) {
    UChar32 code_point;
    U8_NEXT(bytes.data(), index, length, code_point);
    if (code_point < 0) return false;
  }
  return true;
}

}  // namespace quellmora::ble
