#pragma once
// Reading the settings file: one JSON object of named sections, nested no deeper than a limit.
// The limit is kept while parsing, because copying, comparing or writing a deeper document
// recurses once per level and would end the process on a hand-made file thousands of levels deep.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quellmora::settings {

using Json = nlohmann::ordered_json;

// Objects and arrays inside one another, the outermost object included.
inline constexpr int kMaxDepth = 64;

Result<Json> parse_settings_document(std::string_view text);

enum class ReadOutcome {
  kRead,
  kMissing,
  kCannotRead,  // the file is there but its bytes cannot be had (permissions, a folder, I/O)
  kBroken,      // the bytes are no settings document
};

struct DocumentRead {
  ReadOutcome outcome;
  Json document = Json::object();  // when read
  std::string problem;             // when neither read nor missing
};

DocumentRead read_settings_document(const std::filesystem::path& file);

}  // namespace quellmora::settings
