#pragma once
// A file written whole or not at all: bytes go to a temporary file beside the destination, which
// is synced and renamed over it on commit. Dropped uncommitted, the temporary file is removed.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quellmora::recording {

class AtomicOutput {
 public:
  static Result<AtomicOutput> create(const std::filesystem::path& destination);
  AtomicOutput(AtomicOutput&& other) noexcept;
  AtomicOutput& operator=(AtomicOutput&&) = delete;
  ~AtomicOutput();

  // Buffered; a failure is kept and returned again by commit().
  Status append(std::string_view bytes);
  Status commit();

 private:
  AtomicOutput(int fd, std::filesystem::path destination, std::filesystem::path temporary);
  Status flush();
  void discard();

  int fd_;
  std::filesystem::path destination_, temporary_;
  std::string buffer_;
  std::string error_;
};

// The whole of `bytes` as the new contents of `destination`.
Status write_whole_file(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace quellmora::recording
