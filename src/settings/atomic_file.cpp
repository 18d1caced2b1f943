#include "settings/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace quellmora::settings {
namespace {

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

std::string system_error_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return failure(system_error_text("write", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// An existing file keeps its mode; a new one gets the caller's.
::mode_t mode_for(const std::filesystem::path& file, ::mode_t new_file_mode) {
  struct stat status {};
  if (::stat(file.c_str(), &status) == 0) return status.st_mode & 07777;
  return new_file_mode;
}

// Makes the rename itself survive a crash. The new bytes are already in place when this runs, so
// a failure here is not reported as a failed write.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Fills the temporary file and closes it.
Status fill(int fd, std::string_view bytes, ::mode_t mode, bool durable) {
  // mkstemp makes the file 0600; fchmod is not narrowed by the umask.
  Status written =
      ::fchmod(fd, mode) == 0 ? write_all(fd, bytes) : failure(system_error_text("chmod", errno));
  if (written && durable && ::fsync(fd) != 0) written = failure(system_error_text("fsync", errno));
  if (::close(fd) != 0 && written) written = failure(system_error_text("close", errno));
  return written;
}

}  // namespace

Result<std::filesystem::path> resolve_links(const std::filesystem::path& file) {
  std::filesystem::path current = file;
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    std::error_code error;
    if (!std::filesystem::is_symlink(current, error)) return current;
    std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return failure("cannot read the link " + current.string() + ": " + error.message());
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return failure("too many levels of symbolic links in " + file.string());
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                             AtomicWrite how) {
  auto resolved = resolve_links(file);
  if (!resolved) return failure(resolved.error());
  const std::filesystem::path& target = *resolved;
  std::error_code error;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  if (error)
    return failure("cannot create " + target.parent_path().string() + ": " + error.message());

  std::string temporary = target.string() + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return failure(system_error_text("cannot create a file beside " + target.string(), errno));
  Status written = fill(fd, bytes, mode_for(target, how.new_file_mode), how.durable);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0)
    written = failure(system_error_text("cannot replace " + target.string(), errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (how.durable) sync_folder(target.parent_path());
  return {};
}

}  // namespace quellmora::settings
