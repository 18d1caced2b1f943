/*
 * Replaces a file in one step, so that a reader finds either the old content or the complete new
 * one. Bytes gather in a buffer and go to a temporary file beside the destination; commit writes
 * the rest, syncs and renames it into place. An output destroyed before its commit removes the
 * temporary file.
 */
#include "recording/atomic_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "recording/recording_file.hpp"

namespace quellmora::recording {
namespace {

constexpr std::size_t kFlushSize = 256 * 1024;

std::string error_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace

Result<AtomicOutput> AtomicOutput::create(const std::filesystem::path& destination) {
  // Hidden, so that a folder listing never takes it for a finished file.
  auto folder = destination.parent_path();
  // The same folder keeps the rename within one file system. For a.wav the template is
  // .a.wav.XXXXXX, and mkostemp writes the real name over the X's.
  std::string temporary = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return failure(error_text("cannot create a file beside " + destination.string(), errno));
  ::fchmod(fd, 0644);
  return AtomicOutput(fd, destination, temporary);
}

AtomicOutput::AtomicOutput(int fd, std::filesystem::path destination,
                           std::filesystem::path temporary)
    : fd_(fd), destination_(std::move(destination)), temporary_(std::move(temporary)) {}

// The source is left with -1, so its destructor does not delete the file now owned here.
AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

AtomicOutput::~AtomicOutput() {
  discard();
}

void AtomicOutput::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
  fd_ = -1;
}

Status AtomicOutput::append(std::string_view bytes) {
  // A failed write may have left part of the buffer in the file, so the first error sticks and
  // commit reports it too.
  if (!error_.empty()) return failure(error_);
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushSize) return flush();
  return {};
}

Status AtomicOutput::flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      error_ = error_text("cannot write " + destination_.string(), errno);
      return failure(error_);
    }
    // write may take fewer bytes than offered; the loop continues with the remainder.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  buffer_.clear();
  return {};
}

Status AtomicOutput::commit() {
  if (fd_ < 0) return failure("already written");
  Status done = error_.empty() ? flush() : failure(error_);
  // Synced before the rename, or a crash could leave the new name on incomplete data.
  if (done && ::fsync(fd_) != 0)
    done = failure(error_text("cannot sync " + destination_.string(), errno));
  if (!done) {
    discard();
    return done;
  }
  ::close(std::exchange(fd_, -1));
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    // Saved first, as unlink may change errno.
    int error = errno;
    ::unlink(temporary_.c_str());
    return failure(error_text("cannot replace " + destination_.string(), error));
  }
  sync_folder(destination_.parent_path());
  return {};
}

Status write_whole_file(const std::filesystem::path& destination, std::string_view bytes) {
  auto output = AtomicOutput::create(destination);
  if (!output) return failure(output.error());
  // Returning early destroys output, which removes the temporary file.
  if (auto appended = output->append(bytes); !appended) return appended;
  return output->commit();
}

}  // namespace quellmora::recording
