#pragma once
// The folder of recordings and its index: listing, recovery at start, delete, rename and
// retention. Every change reads the index, changes it and writes it whole, so one owner (one
// thread) changes a folder at a time; the files it reads are the writer's finished ones.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "recording/recording_summary.hpp"

namespace quellmora::recording {

struct RecoveryReport {
  std::vector<std::string> recovered;  // files that had lost their end marker
  std::vector<std::string> added;      // files the index lacked (a lost or unreadable index)
  std::vector<std::string> problems;   // files left alone, and why
  bool index_rebuilt = false;          // the index was missing or unreadable
};

// Keeps every recording unless told a number of days.
struct RetentionPolicy {
  std::optional<std::chrono::days> keep;
};

class RecordingLibrary {
 public:
  explicit RecordingLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

  // Newest first, from the index alone; empty when there is no index yet.
  Result<std::vector<RecordingSummary>> list() const;

  // At start, before any session records: repairs files without an end marker, summarises files
  // the index lacks and drops entries whose file is gone. `open_files` are left alone.
  RecoveryReport recover(const std::set<std::string>& open_files = {});

  // A finished session's summary.
  Status add(const RecordingSummary& session);
  // Deletes files and their entries; unknown names are ignored.
  Status remove(std::span<const std::string> file_names);
  Status rename(const std::string& file_name, const std::string& title);
  // Deletes recordings that ended more than the policy's days before `now_unix_ms`; how many.
  Result<std::size_t> apply_retention(const RetentionPolicy& policy, std::int64_t now_unix_ms);

 private:
  Result<std::vector<RecordingSummary>> entries() const;

  std::filesystem::path folder_;
};

}  // namespace quellmora::recording
