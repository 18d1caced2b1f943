#pragma once
// Streams a recording file: its header, each valid notification, and where the valid lines end.
// Reading stops at the end marker or at the first line that is not a whole valid line (a line
// torn by a crash, a tail of NULs, garbage).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/result.hpp"
#include "recording/recording_format.hpp"

namespace quellmora::recording {

struct ScannedRecording {
  RecordingHeader header;
  std::optional<EndMarker> end;
  // Bytes through the last valid line (the end marker when there is one).
  std::uint64_t valid_bytes = 0;
  // Bytes after them that no valid line holds.
  bool damaged_tail = false;
};

using SampleVisitor = std::function<void(const RecordedSample&)>;

// Fails when the file cannot be read or does not start with a header and the column line.
Result<ScannedRecording> scan_recording(const std::filesystem::path& file,
                                        const SampleVisitor& visit);

}  // namespace quellmora::recording
