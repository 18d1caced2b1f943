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

}  // namespace

Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return failure("cannot create " + file.parent_path().string() + ": " + error.message());

  std::string temporary = file.string() + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    return failure(system_error_text("cannot create a file beside " + file.string(), errno));
  // mkstemp makes the file private; a text source or a settings file is an ordinary user file.
  ::fchmod(fd, 0644);
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = failure(system_error_text("close", errno));
  if (written && ::rename(temporary.c_str(), file.c_str()) != 0)
    written = failure(system_error_text("cannot replace " + file.string(), errno));
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace quellmora::settings
