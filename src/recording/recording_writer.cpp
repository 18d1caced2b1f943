/*
 * Carries a live session to disk: the header goes out on construction, add() appends a line per
 * notification, and finish() closes with the end marker and a last sync. Lines pass through
 * write(), which also syncs at intervals, and errors end in fail(), which drops the file and
 * leaves the writer inert. Since file_ is null from then on, failed() has to be checked before the
 * file is used again.
 */
#include "recording/recording_writer.hpp"

#include <algorithm>
#include <system_error>

#include "recording/recording_paths.hpp"

namespace quellmora::recording {
namespace {

// Sessions of one sensor starting within the same second get "-2", "-3"... up to this.
constexpr int kMostNameAttempts = 100;

// Leaves in path the last name tried, which is the one of the returned file.
Result<std::unique_ptr<RecordingFile>> create_in(const std::filesystem::path& folder,
                                                 const SensorIdentity& sensor, Moment start,
                                                 std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return failure("cannot create " + folder.string() + ": " + error.message());
  Result<std::unique_ptr<RecordingFile>> file = failure("no free file name");
  for (int attempt = 1; attempt <= kMostNameAttempts; ++attempt) {
    path = folder / recording_file_name(start.unix_ms, sensor.name, attempt);
    bool name_taken = false;
    file = create_recording_file(path, &name_taken);
    // A taken name alone leads to another try; success and other errors both end the loop. If all
    // 100 names are taken, the last error is returned.
    if (!name_taken) break;
  }
  return file;
}

}  // namespace

RecordingWriter RecordingWriter::start(const std::filesystem::path& folder,
                                       const SensorIdentity& sensor, Moment start,
                                       FailureReport on_failure) {
  std::filesystem::path path;
  auto file = create_in(folder, sensor, start, path);
  return RecordingWriter(std::move(file), std::move(path), sensor, start, std::move(on_failure));
}

RecordingWriter::RecordingWriter(Result<std::unique_ptr<RecordingFile>> file,
                                 std::filesystem::path path, const SensorIdentity& sensor,
                                 Moment start, FailureReport on_failure)
    : path_(std::move(path)),
      header_{sensor.id, sensor.name, start.unix_ms, kFormatVersion},
      start_(start),
      on_failure_(std::move(on_failure)),
      last_sync_(start.steady) {
  // A file that could not be opened still gives a usable object: on_failure runs inside this
  // constructor and later calls to add() do nothing.
  if (!file) {
    fail(file.error());
    return;
  }
  file_ = std::move(*file);
  write(header_lines(header_), start);
}

void RecordingWriter::add(const ble::Measurement& measurement, Moment now) {
  if (failed() || finished_) return;
  // Times in the session come from the steady clock, so a change of the wall clock does not
  // stretch or shrink them.
  sample_.t_ms = (now.steady - start_.steady).count();
  sample_.unix_ms = now.unix_ms;
  sample_.bpm = measurement.bpm;
  sample_.contact = measurement.contact;
  sample_.energy_kj = measurement.energy_kj;
  // The sample and the line are members so that their buffers can be reused from one notification
  // to the next.
  sample_.rr_1024.assign(measurement.rr_1024.begin(), measurement.rr_1024.end());
  line_.clear();
  append_sample_line(line_, sample_);
  write(line_, now);
  // Only what reached the file counts in the summary.
  if (!failed()) summary_.add(sample_);
}

Result<RecordingSummary> RecordingWriter::finish(Moment now) {
  if (finished_) return failure("the recording has already ended");
  if (!failed()) {
    // The end is not put before the last notification: with one at 5000 ms and a finish at 4990,
    // the marker says 5000.
    EndMarker end{
        std::max<std::int64_t>((now.steady - start_.steady).count(), summary_.last_t_ms()),
        now.unix_ms, false};
    write(end_marker_line(end), now);
    // The write may have failed and reset file_, so the sync needs its own check.
    if (!failed()) {
      if (auto synced = file_->sync(); !synced) fail(synced.error());
    }
    if (!failed()) {
      finished_ = true;
      file_.reset();
      return summary_.finish(path_.filename().string(), header_, end);
    }
  }
  // A failed session counts as finished too, so a second call reports that it has already ended.
  finished_ = true;
  file_.reset();
  return failure(error_);
}

// Needs an open file; callers check failed() first.
void RecordingWriter::write(std::string_view line, Moment now) {
  if (auto appended = file_->append(line); !appended) {
    fail(appended.error());
    return;
  }
  // After a sync at 0 ms, a line at 4999 is not synced and one at 5000 is. A crash can thus cost
  // the lines since the last sync.
  if (now.steady - last_sync_ < kSyncInterval) return;
  last_sync_ = now.steady;
  if (auto synced = file_->sync(); !synced) fail(synced.error());
}

void RecordingWriter::fail(const std::string& error) {
  // failed() tests this text, so it must not be empty.
  error_ = error;
  // No retry: after a short write the file may end in a torn line, which recovery trims.
  file_.reset();
  // Called last, when the writer is already in its failed state.
  if (on_failure_) on_failure_(error);
}

}  // namespace quellmora::recording
