/*
 * Keeps the folder of recordings and its index in step. Changes to the list start from entries(),
 * alter it in memory and write the whole index back, while recover() starts from the files
 * themselves and uses the index for what it still knows about them. Titles are kept in the index
 * alone, so an entry made again from its file has an empty one. An index that is there but
 * unreadable makes the other operations fail until recover() has rebuilt it.
 */
#include "recording/recording_library.hpp"

#include <algorithm>
#include <system_error>

#include "recording/recording_index.hpp"
#include "recording/recording_paths.hpp"
#include "recording/recovery.hpp"

namespace quellmora::recording {
namespace {

// Only plain names of recordings in the folder: a name from a page never reaches another file.
bool is_recording_name(const std::string& name) {
  // "../a.csv" fails on its first character, "x/a.csv" on the slash and "index.json" on its
  // extension, so remove() cannot delete the index either.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.ends_with(kRecordingExtension);
}

// A folder that cannot be opened gives an empty set, since the iterator then starts at its end.
std::set<std::string> recording_files(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    auto name = entry.path().filename().string();
    if (is_recording_name(name) && entry.is_regular_file(error)) names.insert(name);
  }
  return names;
}

// Equal start times are ordered by file name, descending, so "b.csv" comes before "a.csv" whatever
// order they had in the index.
void newest_first(std::vector<RecordingSummary>& sessions) {
  std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
    return a.start_unix_ms != b.start_unix_ms ? a.start_unix_ms > b.start_unix_ms
                                              : a.file_name > b.file_name;
  });
}

}  // namespace

// No index means no recordings yet, so the first add() can create one. An index that does not
// parse stays a failure, which keeps add() and rename() from writing a new list over it.
Result<std::vector<RecordingSummary>> RecordingLibrary::entries() const {
  std::error_code error;
  if (!std::filesystem::exists(folder_ / kIndexFileName, error))
    return std::vector<RecordingSummary>{};
  return read_index(folder_);
}

Result<std::vector<RecordingSummary>> RecordingLibrary::list() const {
  auto sessions = entries();
  if (sessions) newest_first(*sessions);
  return sessions;
}

RecoveryReport RecordingLibrary::recover(const std::set<std::string>& open_files) {
  RecoveryReport report;
  std::error_code error;
  if (!std::filesystem::is_directory(folder_, error)) return report;
  auto files = recording_files(folder_);
  auto indexed = read_index(folder_);
  // A folder with neither recordings nor an index is a fresh one, and is not reported as rebuilt.
  report.index_rebuilt =
      !indexed && (!files.empty() || std::filesystem::exists(folder_ / kIndexFileName, error));
  std::vector<RecordingSummary> sessions;
  std::set<std::string> known;
  for (auto& session : indexed ? *indexed : std::vector<RecordingSummary>{}) {
    // Drops entries whose file is gone and second entries for the same file; the first one wins
    // and keeps its title.
    if (!files.contains(session.file_name) || !known.insert(session.file_name).second) continue;
    sessions.push_back(std::move(session));
  }
  // With entries a, a, b and files a, c, one entry of three is kept, so the index has to be
  // written even if c cannot be summarised.
  bool changed = !indexed || sessions.size() != indexed->size();
  for (const auto& name : files) {
    // An open file is still being written: recovery would cut it and put an end marker in the
    // middle of the session.
    if (known.contains(name) || open_files.contains(name)) continue;
    auto summary = recover_recording(folder_ / name);
    if (!summary) {
      // The file gets no entry, so the next recover() tries it again.
      report.problems.push_back(summary.error());
      continue;
    }
    (summary->recovered ? report.recovered : report.added).push_back(name);
    sessions.push_back(std::move(*summary));
    changed = true;
  }
  if (changed) {
    newest_first(sessions);
    if (auto written = write_index(folder_, sessions); !written)
      report.problems.push_back(written.error());
  }
  return report;
}

Status RecordingLibrary::add(const RecordingSummary& session) {
  auto sessions = entries();
  if (!sessions) return failure(sessions.error());
  // An earlier entry for the same file is replaced, title included, so a file has one entry after
  // this.
  std::erase_if(*sessions, [&](const auto& s) { return s.file_name == session.file_name; });
  sessions->push_back(session);
  newest_first(*sessions);
  return write_index(folder_, *sessions);
}

Status RecordingLibrary::remove(std::span<const std::string> file_names) {
  auto sessions = entries();
  if (!sessions) return failure(sessions.error());
  std::set<std::string> doomed;
  for (const auto& name : file_names) {
    if (!is_recording_name(name)) continue;
    // The file goes first: a crash before the index is written leaves an entry without a file,
    // which recovery drops, rather than a file that would come back.
    std::error_code error;
    // A file that is already gone is no error here, so its entry is still dropped below.
    std::filesystem::remove(folder_ / name, error);
    // Returns before the index is written: entries of files deleted earlier in this call stay
    // until recover() drops them.
    if (error) return failure("cannot delete " + name + ": " + error.message());
    doomed.insert(name);
  }
  auto removed =
      std::erase_if(*sessions, [&](const auto& s) { return doomed.contains(s.file_name); });
  if (removed == 0) return {};
  return write_index(folder_, *sessions);
}

Status RecordingLibrary::rename(const std::string& file_name, const std::string& title) {
  auto sessions = entries();
  if (!sessions) return failure(sessions.error());
  // Changes the title in the index; the file and its name stay as they are, so the name remains
  // the key.
  auto found = std::ranges::find(*sessions, file_name, &RecordingSummary::file_name);
  if (found == sessions->end()) return failure("no recording " + file_name);
  found->title = title;
  return write_index(folder_, *sessions);
}

Result<std::size_t> RecordingLibrary::apply_retention(const RetentionPolicy& policy,
                                                      std::int64_t now_unix_ms) {
  if (!policy.keep) return 0;
  auto sessions = entries();
  if (!sessions) return failure(sessions.error());
  // One day is 86,400,000 ms, so at 100,000,000 the cutoff is 13,600,000. A recording that ended
  // exactly then is kept.
  auto cutoff = now_unix_ms - std::chrono::milliseconds(*policy.keep).count();
  std::vector<std::string> old;
  for (const auto& session : *sessions) {
    if (session.end_unix_ms < cutoff) old.push_back(session.file_name);
  }
  if (auto removed = remove(old); !removed) return failure(removed.error());
  return old.size();
}

}  // namespace quellmora::recording
