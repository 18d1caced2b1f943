#pragma once
// Replaces a file's contents so that a reader sees either the old bytes or the new ones, never a
// half-written file: the bytes go to a temporary file beside it, which is then renamed over it.
#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace quellmora::settings {

// Creates the parent folder when it is missing.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace quellmora::settings
