/*
 * Hands out the lines of a file as views into one fixed buffer. The bytes between begin_ and end_
 * are read but not yet returned; next() looks for a newline there and calls fill() for more when
 * it finds none. Filling moves those bytes to the front, which is why a view is good only until
 * the next call.
 */
#include "recording/line_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quellmora::recording {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

}  // namespace

Result<LineReader> LineReader::open(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("cannot open " + file.string() + ": " + std::strerror(errno));
  return LineReader(fd);
}

LineReader::LineReader(int fd) : fd_(fd), buffer_(kBufferSize, '\0') {}

LineReader::LineReader(LineReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      offset_(other.offset_),
      at_end_(other.at_end_),
      error_(std::move(other.error_)) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::fill() {
  if (at_end_) return false;
  // Moving the unfinished line to the front frees the space of lines already returned, so a line
  // may take up the whole buffer, newline included.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return false;  // a line longer than the buffer
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error_ = std::string("cannot read: ") + std::strerror(errno);
    if (got <= 0) {
      // A read error ends the reading as well; only error() tells it from the end of the file.
      at_end_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
  }
}

std::optional<std::string_view> LineReader::next() {
  std::size_t searched = begin_;
  for (;;) {
    const char* start = buffer_.data() + searched;
    auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - searched));
    if (newline) {
      std::string_view line(buffer_.data() + begin_, newline - (buffer_.data() + begin_));
      begin_ += line.size() + 1;
      offset_ += line.size() + 1;
      return line;
    }
    searched = end_ - begin_;  // where the search resumes once fill() has moved the bytes
    if (!fill()) return std::nullopt;
  }
}

}  // namespace quellmora::recording
