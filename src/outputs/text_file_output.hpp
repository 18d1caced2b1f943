#pragma once
// The current value in a file for a streaming program's text source: "72", or "--" when not live.
// Each change replaces the file whole, so a reader never sees a half-written value.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace quellmora::outputs {

// "quellmora-heart-rate.txt" in the user's documents folder (the home folder without one).
std::string default_text_file();

class TextFileOutput {
 public:
  explicit TextFileOutput(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  // Writes when the text differs from what was last written.
  Status show(const std::string& text);

 private:
  std::filesystem::path path_;
  std::optional<std::string> written_;
};

}  // namespace quellmora::outputs
