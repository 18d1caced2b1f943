/*
 * Makes a summary from a recording file and, when the end marker is missing, repairs the file
 * first. The scan feeds the summary and finds where the valid lines stop; the marker is written at
 * that point.
 */
#include "recording/recovery.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "recording/recording_scan.hpp"

namespace quellmora::recording {
namespace {

// The tail is cut first so that no old bytes remain after the marker. A short write counts as a
// failure.
Status cut_and_end(const std::filesystem::path& file, std::uint64_t valid_bytes,
                   const EndMarker& end) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return failure("cannot open " + file.string() + ": " + std::strerror(errno));
  std::string line = end_marker_line(end);
  bool done = ::ftruncate(fd, static_cast<off_t>(valid_bytes)) == 0 &&
              ::pwrite(fd, line.data(), line.size(), static_cast<off_t>(valid_bytes)) ==
                  static_cast<ssize_t>(line.size()) &&
              ::fdatasync(fd) == 0;
  // Saved before close, which may change errno.
  int error = errno;
  ::close(fd);
  if (!done) return failure("cannot repair " + file.string() + ": " + std::strerror(error));
  return {};
}

}  // namespace

Result<RecordingSummary> recover_recording(const std::filesystem::path& file) {
  SummaryBuilder summary;
  auto scanned = scan_recording(file, [&](const RecordedSample& sample) { summary.add(sample); });
  if (!scanned) return failure(scanned.error());
  auto name = file.filename().string();
  // A file with its end marker is not written to.
  if (scanned->end) return summary.finish(name, scanned->header, *scanned->end);

  // Without notifications the session ends where it started: 0 ms, at the header's start time.
  EndMarker end{summary.last_t_ms(), scanned->header.start_unix_ms, true};
  if (summary.notifications() > 0) end.unix_ms = summary.last_unix_ms();
  if (auto repaired = cut_and_end(file, scanned->valid_bytes, end); !repaired)
    return failure(repaired.error());
  return summary.finish(name, scanned->header, end);
}

}  // namespace quellmora::recording
