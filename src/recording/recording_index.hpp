#pragma once
// The summaries of every finished recording in one small JSON file beside them, so the history
// opens without reading a recording.
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "recording/recording_summary.hpp"

namespace quellmora::recording {

inline constexpr int kIndexVersion = 1;

std::string index_text(const std::vector<RecordingSummary>& sessions);
Result<std::vector<RecordingSummary>> parse_index(std::string_view text);

// The index file of a folder; fails when it is missing or unreadable.
Result<std::vector<RecordingSummary>> read_index(const std::filesystem::path& folder);
// Replaces it whole or not at all.
Status write_index(const std::filesystem::path& folder,
                   const std::vector<RecordingSummary>& sessions);

}  // namespace quellmora::recording
