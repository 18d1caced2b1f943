#pragma once
// Where recordings live and what their files are called.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quellmora::recording {

// Reads an environment variable; nullptr when unset. Tests pass their own.
using EnvironmentLookup = std::function<const char*(const char*)>;

// $XDG_DATA_HOME/quellmora-desktop/recordings, with ~/.local/share when the variable is unset,
// empty or relative (the base directory rules ignore relative paths).
Result<std::filesystem::path> recordings_folder(const EnvironmentLookup& lookup);
Result<std::filesystem::path> recordings_folder();

// A sensor's name as a piece of a file name: no '/', no control or shell-awkward characters,
// spaces as '-', no leading '.', at most 48 bytes cut on a character boundary; "sensor" when
// nothing is left.
std::string file_name_part(std::string_view sensor_name);

// "2026-12-18T08-12-03Z_Polar-H10-1A2B3C.csv"; `attempt` > 1 adds "-2", "-3"... for a name
// already taken.
std::string recording_file_name(std::int64_t start_unix_ms, std::string_view sensor_name,
                                int attempt = 1);

inline constexpr std::string_view kRecordingExtension = ".csv";
inline constexpr std::string_view kIndexFileName = "index.json";

}  // namespace quellmora::recording
