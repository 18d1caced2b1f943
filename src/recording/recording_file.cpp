/*
 * Creates and writes a recording through plain descriptors, with no buffer in the process. A new
 * file's folder is synced once at creation, and its contents whenever the caller asks for it. The
 * returned object owns the descriptor and closes it when destroyed.
 */
#include "recording/recording_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quellmora::recording {
namespace {

std::string error_text(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

class DescriptorFile final : public RecordingFile {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {}
  ~DescriptorFile() override { ::close(fd_); }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  Status append(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return failure(error_text("cannot write the recording", errno));
      }
      // After a short write the loop goes on with what is left: if 60 of 100 bytes were taken, the
      // next call writes the other 40.
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  Status sync() override {
    if (::fdatasync(fd_) != 0) return failure(error_text("cannot sync the recording", errno));
    return {};
  }

 private:
  int fd_;
};

}  // namespace

void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<std::unique_ptr<RecordingFile>> create_recording_file(const std::filesystem::path& file,
                                                             bool* name_taken) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  // errno means something only after a failed open and may be changed by later calls, so it is
  // read here first. On success `name_taken` is set to false.
  if (name_taken) *name_taken = fd < 0 && errno == EEXIST;
  if (fd < 0) return failure(error_text("cannot create " + file.string(), errno));
  sync_folder(file.parent_path());
  return std::make_unique<DescriptorFile>(fd);
}

}  // namespace quellmora::recording
