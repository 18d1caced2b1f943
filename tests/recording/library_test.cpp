/*
 * Exercises what happens to recordings after they are written: repair of files a crash left
 * unended, the index that lists them, and renaming, deletion and retention by age. Tests write
 * real recordings with write_recording(), register them with add(), then damage files or the index
 * and call recover(). Two things on disk have to agree, the recordings and the index, and
 * recover() is what brings them back in line. Lists come newest first, so the expected orders
 * follow the start times given to write_recording() and not the order of the calls.
 */
#include <gtest/gtest.h>

#include "recording/recording_index.hpp"
#include "recording/recording_library.hpp"
#include "recording/recording_paths.hpp"
#include "recording/recovery.hpp"
#include "recording_fixture.hpp"

using namespace quellmora::recording;
using namespace quellmora::recording::testing;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Returns an empty list if listing fails, but the failed expectation is recorded first, so a test
// that expects an empty list still fails.
std::vector<std::string> listed_files(const RecordingLibrary& library) {
  std::vector<std::string> names;
  auto sessions = library.list();
  EXPECT_TRUE(sessions) << (sessions ? "" : sessions.error());
  if (sessions) {
    for (const auto& session : *sessions) names.push_back(session.file_name);
  }
  return names;
}

// A recording as a crash leaves it: every line up to the last notification, then `tail`.
fs::path crashed_recording(const fs::path& folder, int count, const std::string& tail,
                           std::string* valid = nullptr) {
  // The helper finishes the recording properly; the crash is made afterwards by cutting the end
  // marker off.
  auto summary = write_recording(folder, count);
  auto file = folder / summary.file_name;
  auto text = read_file(file);
  // The newline of the last sample line stays, so `tail` begins on a line of its own.
  text.erase(text.rfind("# end"));
  if (valid) *valid = text;
  write_file(file, text + tail);
  return file;
}

}  // namespace

TEST(RecordingRecovery, DamagedTailsAreCutAfterTheLastValidLineAndTheFileEnded) {
  // Nothing after the first bad line is kept: the garbage tail closes with a well-formed sample
  // line, and the count must still be 10.
  const std::pair<const char*, std::string> tails[] = {
      {"no end marker", ""},
      {"torn last line", "10000,2026-12-18T08:12:13.250Z,7"},
      {"NUL-filled tail", std::string(4096, '\0')},
      {"torn line then NULs", "10000,2026-12-18T08:1" + std::string(512, '\0')},
      {"garbage", "\xff\xfe\x01garbage\nmore garbage\n10,2026-12-18T08:12:03.260Z,70,on,,\n"},
      {"an empty line", "\n"},
  };
  for (const auto& [what, tail] : tails) {
    SCOPED_TRACE(what);
    TestFolder folder;
    std::string valid;
    auto file = crashed_recording(folder.path, 10, tail, &valid);
    auto summary = recover_recording(file);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_TRUE(summary->recovered);
    EXPECT_EQ(summary->notifications, 10u);
    // Ten notifications at 0 to 9 s; the finish at 10 s was lost along with the end marker.
    EXPECT_EQ(summary->duration_ms, 9000);  // the last notification's time
    EXPECT_EQ(summary->end_unix_ms, kStartUnixMs + 9000);
    EXPECT_EQ(read_file(file), valid + end_marker_line({9000, kStartUnixMs + 9000, true}));
    // Done once: a second pass only reads it.
    EXPECT_EQ(recover_recording(file), summary);
  }
}

TEST(RecordingRecovery, AtStartUnendedFilesAreRecoveredAndIndexedOthersLeftAlone) {
  TestFolder folder;
  auto ended = write_recording(folder.path, 5, kStartUnixMs - kDayMs);
  RecordingLibrary library(folder.path);
  // Creates the index, which is why recover() has nothing to rebuild below.
  ASSERT_TRUE(library.add(ended));
  auto crashed = crashed_recording(folder.path, 8, "garbage");
  // Crashed right after the header; a file with no header at all is no recording of ours.
  write_file(folder.path / "2026-12-18T09-00-00Z_H10.csv",
             header_lines({"id", "H10", kStartUnixMs + 3'000'000, 1}));
  write_file(folder.path / "2026-12-18T10-00-00Z_H10.csv", "# quellmora-rec");
  auto open_file = write_recording(folder.path, 3, kStartUnixMs + kDayMs).file_name;
  // Keeps the first 300 bytes, as if the file were still being written; the same size is checked
  // after recovery.
  write_file(folder.path / open_file, read_file(folder.path / open_file).substr(0, 300));

  // The argument names files still open for writing, which recovery must not touch, report or
  // list.
  auto report = library.recover({open_file});
  EXPECT_EQ(report.recovered,
            (std::vector<std::string>{crashed.filename(), "2026-12-18T09-00-00Z_H10.csv"}));
  EXPECT_TRUE(report.added.empty());
  ASSERT_EQ(report.problems.size(), 1u);
  // The torn header is reported as a problem by file name, and the file stays out of the list.
  EXPECT_NE(report.problems[0].find("2026-12-18T10-00-00Z_H10.csv"), std::string::npos);
  EXPECT_FALSE(report.index_rebuilt);
  EXPECT_EQ(listed_files(library), (std::vector<std::string>{"2026-12-18T09-00-00Z_H10.csv",
                                                             crashed.filename(), ended.file_name}));
  EXPECT_EQ(read_file(folder.path / open_file).size(), 300u);
}

TEST(RecordingIndex, RebuiltFromTheFilesWhenMissingOrUnreadable) {
  for (const char* damage : {"missing", "unreadable", "wrong shape"}) {
    SCOPED_TRACE(damage);
    TestFolder folder;
    RecordingLibrary library(folder.path);
    std::vector<RecordingSummary> written;
    for (int i = 0; i < 3; ++i) {
      // Different lengths and days, so that a summary rebuilt under the wrong file would not
      // compare equal.
      written.push_back(write_recording(folder.path, 20 + i, kStartUnixMs + i * kDayMs));
      ASSERT_TRUE(library.add(written.back()));
    }
    auto index = folder.path / std::string(kIndexFileName);
    // Compares as std::string, because == between two char pointers would compare addresses.
    if (damage == std::string("missing")) fs::remove(index);
    if (damage == std::string("unreadable")) write_file(index, "{\"sessions\": [");
    // Valid JSON this time, but the file name is a number; it has to lead to a rebuild just like
    // text that does not parse.
    if (damage == std::string("wrong shape")) write_file(index, "{\"sessions\": [{\"file\": 3}]}");

    auto report = library.recover();
    EXPECT_TRUE(report.index_rebuilt);
    EXPECT_EQ(report.added.size(), 3u);
    auto sessions = library.list();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 3u);
    // The same figures as the writer's, newest first.
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*sessions)[2 - i], written[i]);
  }
}

TEST(RecordingIndex, RoundTripsEveryFieldAndListsFromTheIndexAlone) {
  TestFolder folder;
  RecordingLibrary library(folder.path);
  // With neither an index nor recordings, listing succeeds and is empty.
  EXPECT_EQ(listed_files(library), std::vector<std::string>{});
  auto summary = write_recording(folder.path, 100);
  summary.title = "Morning \"ride\" ♥";
  ASSERT_TRUE(library.add(summary));
  // A recording is never read for the list: even a ruined one lists as it was indexed.
  write_file(folder.path / summary.file_name, "ruined");
  auto sessions = library.list();
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0], summary);
  // Makes sure the comparison above covered a real HRV figure and not two absent ones.
  EXPECT_TRUE((*sessions)[0].hrv.rmssd_ms.has_value());
}

TEST(RecordingLibrary, ListsNewestFirstAndDeletesRenamesAndKeepsDays) {
  TestFolder folder;
  RecordingLibrary library(folder.path);
  const std::int64_t now = kStartUnixMs;
  std::vector<std::string> names;
  // Shuffled on purpose: sorted by age, 1, 5, 10, 31 and 40 days are the indices 2, 4, 0, 3, 1 of
  // `names`.
  for (int days_ago : {10, 40, 1, 31, 5}) {
    auto summary = write_recording(folder.path, 3, now - days_ago * kDayMs);
    ASSERT_TRUE(library.add(summary));
    names.push_back(summary.file_name);
  }
  EXPECT_EQ(listed_files(library),
            (std::vector<std::string>{names[2], names[4], names[0], names[3], names[1]}));

  ASSERT_TRUE(library.rename(names[0], "Long run"));
  EXPECT_EQ((*library.list())[2].title, "Long run");
  EXPECT_FALSE(library.rename("nonexistent.csv", "x"));

  // Names that are no plain recording name in the folder are ignored.
  write_file(folder.path.parent_path() / "outside.csv", "keep me");
  // The last name would lead out of the folder; the call still succeeds and removes the other two.
  std::vector<std::string> doomed{names[4], names[2], "../outside.csv"};
  ASSERT_TRUE(library.remove(doomed));
  EXPECT_TRUE(fs::exists(folder.path.parent_path() / "outside.csv"));
  // Lies outside the test's own folder, so TestFolder would not clear it away.
  fs::remove(folder.path.parent_path() / "outside.csv");
  EXPECT_FALSE(fs::exists(folder.path / names[4]));
  EXPECT_FALSE(fs::exists(folder.path / names[2]));
  EXPECT_EQ(listed_files(library), (std::vector<std::string>{names[0], names[3], names[1]}));

  EXPECT_EQ(library.apply_retention({}, now), 0u);  // keeps all by default
  // With 30 days kept, the recordings of 31 and 40 days ago go, files and entries alike, and the
  // one of 10 days ago stays.
  EXPECT_EQ(library.apply_retention({std::chrono::days(30)}, now), 2u);
  EXPECT_EQ(listed_files(library), std::vector<std::string>{names[0]});
  EXPECT_FALSE(fs::exists(folder.path / names[3]));
  EXPECT_TRUE(fs::exists(folder.path / names[0]));
}

TEST(RecordingLibrary, RecoveryDropsEntriesWhoseFileIsGone) {
  TestFolder folder;
  RecordingLibrary library(folder.path);
  auto kept = write_recording(folder.path, 3, kStartUnixMs);
  auto gone = write_recording(folder.path, 3, kStartUnixMs + kDayMs);
  ASSERT_TRUE(library.add(kept));
  ASSERT_TRUE(library.add(gone));
  // Deleted behind the library's back, so the index still names it. Recovery drops the entry
  // without mentioning it in the report's lists.
  fs::remove(folder.path / gone.file_name);
  auto report = library.recover();
  EXPECT_TRUE(report.recovered.empty() && report.added.empty() && report.problems.empty());
  EXPECT_EQ(listed_files(library), std::vector<std::string>{kept.file_name});
}
