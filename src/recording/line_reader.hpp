#pragma once
// Reads a file line by line through a fixed buffer, so that a day-long recording streams in
// constant memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quellmora::recording {

class LineReader {
 public:
  static Result<LineReader> open(const std::filesystem::path& file);
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&&) = delete;
  ~LineReader();

  // The next line that ends in '\n', without it; none at the end of the file, at a read error
  // or at a line longer than any a recording writes. The view lasts until the next call.
  std::optional<std::string_view> next();
  // Bytes up to and including the last line returned.
  std::uint64_t offset() const { return offset_; }
  // Whether bytes are left after the last line returned (a torn line, or what stopped it).
  bool has_rest() const { return !at_end_ || begin_ < end_; }
  const std::string& error() const { return error_; }

 private:
  explicit LineReader(int fd);
  bool fill();

  int fd_;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t offset_ = 0;
  bool at_end_ = false;
  std::string error_;
};

}  // namespace quellmora::recording
