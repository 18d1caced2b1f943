#pragma once
// A recording's summary from its file. A file a crash left without its end marker is repaired
// first: cut after its last whole valid line (dropping a torn line, a tail of NULs or garbage),
// given an end marker that says it was recovered, and synced.
#include <filesystem>

#include "platform/result.hpp"
#include "recording/recording_summary.hpp"

namespace quellmora::recording {

// A file that ended normally is only read.
Result<RecordingSummary> recover_recording(const std::filesystem::path& file);

}  // namespace quellmora::recording
