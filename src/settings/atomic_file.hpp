#pragma once
// Replaces a file's contents so that a reader sees either the old bytes or the new ones, never a
// half-written file: the bytes go to a temporary file beside it, which is then renamed over it.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace quellmora::settings {

struct AtomicWrite {
  // The mode of a file that does not exist yet; an existing file keeps its own.
  ::mode_t new_file_mode = 0644;
  // Syncs the bytes before the rename and the folder after it, so a crash leaves the old file or
  // the new one, never an empty one.
  bool durable = false;
};

// The file a path names once its symbolic links are followed; the path itself when it is no
// link. A link's target need not exist yet.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& file);

// Writes through symbolic links: the link stays and its target is replaced, in the target's
// folder. Creates that folder when it is missing.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                             AtomicWrite how);

}  // namespace quellmora::settings
