#pragma once
// Writes one monitoring session to its own append-only file, a line per notification, and
// summarises it as it goes. Writing fails softly: the first failure is reported once, later
// lines are dropped (the live view goes on), and the next session starts a new file.
// Its calls block on the disk (a sync every 5 s), so it belongs on a worker thread; one thread
// at a time, and the failure report runs on it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ble/measurement.hpp"
#include "platform/result.hpp"
#include "recording/recording_file.hpp"
#include "recording/recording_format.hpp"
#include "recording/recording_summary.hpp"

namespace quellmora::recording {

// A reading of both clocks: a steady one for durations and the sync cadence, the wall clock for
// the times written. Callers pass it in, so tests run in any time they like.
struct Moment {
  std::chrono::milliseconds steady{};
  std::int64_t unix_ms = 0;
};

struct SensorIdentity {
  std::string id;
  std::string name;
};

inline constexpr std::chrono::milliseconds kSyncInterval = std::chrono::seconds(5);

class RecordingWriter {
 public:
  using FailureReport = std::function<void(const std::string& error)>;

  // Creates the folder when missing and a new file in it named by start time and sensor.
  static RecordingWriter start(const std::filesystem::path& folder, const SensorIdentity& sensor,
                               Moment start, FailureReport on_failure);
  // Writes to a file the caller opened (or failed to open).
  RecordingWriter(Result<std::unique_ptr<RecordingFile>> file, std::filesystem::path path,
                  const SensorIdentity& sensor, Moment start, FailureReport on_failure);

  void add(const ble::Measurement& measurement, Moment now);
  // Writes the end marker and syncs; the summary for the index. Fails when writing had failed:
  // the file is then left as it is for recovery at the next start.
  Result<RecordingSummary> finish(Moment now);

  bool failed() const { return !error_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  void write(std::string_view line, Moment now);
  void fail(const std::string& error);

  std::unique_ptr<RecordingFile> file_;
  std::filesystem::path path_;
  RecordingHeader header_;
  Moment start_;
  FailureReport on_failure_;
  std::string error_;
  std::chrono::milliseconds last_sync_{};
  RecordedSample sample_;
  std::string line_;
  SummaryBuilder summary_;
  bool finished_ = false;
};

}  // namespace quellmora::recording
