#pragma once
// The append-only file a recording is written to. Each append is handed to the kernel at once,
// so that a killed app loses nothing it appended; sync() makes it survive a power cut too.
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/result.hpp"

namespace quellmora::recording {

class RecordingFile {
 public:
  virtual ~RecordingFile() = default;
  // Writes every byte (one write(2), more only after a short write).
  virtual Status append(std::string_view bytes) = 0;
  virtual Status sync() = 0;
};

// Creates a new file (never an existing one: fails with EEXIST) and syncs its folder, so the
// file's name survives a power cut as well as its lines. `name_taken` says whether it existed.
Result<std::unique_ptr<RecordingFile>> create_recording_file(const std::filesystem::path& file,
                                                             bool* name_taken = nullptr);

// Makes a folder's entries (a new or renamed file) survive a power cut.
void sync_folder(const std::filesystem::path& folder);

}  // namespace quellmora::recording
