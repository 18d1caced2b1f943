/*
 * Works out the recordings folder from the environment and builds file names from a start time and
 * a sensor's name. The name is cleaned by file_name_part before it is joined to the time stamp, so
 * a sensor cannot put a path separator into it.
 */
#include "recording/recording_paths.hpp"

#include <cstdlib>

#include "recording/utc_time.hpp"

namespace quellmora::recording {
namespace {

constexpr std::size_t kLongestNamePart = 48;
constexpr std::string_view kAwkward = "/\\:*?\"<>|";

bool is_set(const char* value) {
  return value != nullptr && *value != '\0';
}

// Whether byte i of text starts a UTF-8 character (it is no continuation byte).
bool starts_character(std::string_view text, std::size_t i) {
  // The end of the text counts as a boundary too, and guards the read of text[i].
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

}  // namespace

Result<std::filesystem::path> recordings_folder(const EnvironmentLookup& lookup) {
  std::filesystem::path base;
  const char* data_home = lookup("XDG_DATA_HOME");
  if (is_set(data_home) && std::filesystem::path(data_home).is_absolute()) {
    base = data_home;
  } else {
    const char* home = lookup("HOME");
    if (!is_set(home)) return failure("neither XDG_DATA_HOME nor HOME is set");
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / "quellmora-desktop" / "recordings";
}

Result<std::filesystem::path> recordings_folder() {
  return recordings_folder([](const char* name) { return std::getenv(name); });
}

// A run of replaced characters gives one '-', and '.' or '-' is dropped while the result is empty:
// ". Polar H10 / A" becomes "Polar-H10-A".
std::string file_name_part(std::string_view sensor_name) {
  std::string part;
  for (char c : sensor_name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ' ' || kAwkward.find(c) != std::string_view::npos) {
      if (!part.empty() && part.back() != '-') part += '-';
    } else if (!(part.empty() && (c == '.' || c == '-'))) {
      part += c;
    }
  }
  // If a three-byte character starts at byte 47, byte 48 is a continuation byte, so the cut moves
  // back to 47. The cut can leave a '-' at the end, which is why trailing ones are trimmed after
  // it.
  if (part.size() > kLongestNamePart) {
    std::size_t cut = kLongestNamePart;
    while (cut > 0 && !starts_character(part, cut)) --cut;
    part.resize(cut);
  }
  while (!part.empty() && part.back() == '-') part.pop_back();
  return part.empty() ? "sensor" : part;
}

std::string recording_file_name(std::int64_t start_unix_ms, std::string_view sensor_name,
                                int attempt) {
  std::string name = file_name_stamp(start_unix_ms) + "_" + file_name_part(sensor_name);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + std::string(kRecordingExtension);
}

}  // namespace quellmora::recording
