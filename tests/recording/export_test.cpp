/*
 * Exports one recording as CSV, as RR text and as TCX, and compares the results with the
 * recording's own bytes, with worked values and with the TCX schema. Most tests start from
 * mixed_session(), whose notifications are chosen to hit the edge cases, so a change there shifts
 * the expected figures further down. The TCX tests run xmllint as a separate process, which has to
 * be installed along with the schema in the fixtures folder. The last test watches a destination
 * folder for leftovers of failed exports.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>

#include "recording/exports.hpp"
#include "recording/recording_format.hpp"
#include "recording_fixture.hpp"

using namespace quellmora::recording;
using namespace quellmora::recording::testing;

namespace {

const fs::path kSchema = fs::path(QUELLMORA_RECORDING_FIXTURES) / "TrainingCenterDatabasev2.xsd";

// xmllint's verdict on a file against the TCX schema, with what it said.
std::pair<bool, std::string> validate_tcx(const fs::path& file) {
  // The shell's 2>&1 sends xmllint's complaints into the pipe, since popen hands over standard
  // output alone.
  std::string command =
      "xmllint --noout --schema '" + kSchema.string() + "' '" + file.string() + "' 2>&1";
  std::string said;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {false, "cannot run xmllint"};
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
  int status = ::pclose(pipe);
  // The exit code counts only if the process ended by itself; one killed by a signal is a failure
  // too.
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, said};
}

// The RR field of every notification line, split at ';'.
std::vector<std::string> recorded_rr(const std::string& csv) {
  std::vector<std::string> values;
  for (const auto& line : lines_of(csv)) {
    // Skips the header and the end marker, which start with '#', and the line of column names.
    if (line.empty() || line[0] == '#' || line.starts_with("t_ms")) continue;
    // RR is the last field, so it starts after the last comma; without RR values it is empty and
    // the loop adds nothing.
    std::string field = line.substr(line.rfind(',') + 1);
    for (std::size_t start = 0; !field.empty() && start <= field.size();) {
      auto end = field.find(';', start);
      // For the last value end is npos, and substr then takes the rest of the field.
      values.push_back(field.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return values;
}

int count_of(const std::string& text, const std::string& what) {
  int count = 0;
  // Steps on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A session with rates the schema cannot hold and several notifications in one second.
fs::path mixed_session(const fs::path& folder) {
  auto writer = RecordingWriter::start(folder, {"AA:BB", "H10 <&>"}, at(0ms), {});
  writer.add(measurement(70, {850, 860}), at(200ms));
  writer.add(measurement(71, {870}), at(700ms));  // the last of second 0
  writer.add(measurement(0, {}, quellmora::ble::SensorContact::kOff), at(1500ms));
  writer.add(measurement(300, {205}), at(2100ms));
  writer.add(measurement(255, {240}), at(2600ms));  // second 2: 255 is the highest kept
  writer.add(measurement(80, {768, 769}), at(5000ms));
  EXPECT_TRUE(writer.finish(at(6500ms)));
  return writer.path();
}

}  // namespace

TEST(RecordingExports, CsvIsACopyAndRrTextIsEveryRecordedValueInOrder) {
  TestFolder folder;
  auto recording = mixed_session(folder.path);
  ASSERT_TRUE(export_csv(recording, folder.path / "copy.csv"));
  EXPECT_EQ(read_file(folder.path / "copy.csv"), read_file(recording));

  ASSERT_TRUE(export_rr_text(recording, folder.path / "rr.txt"));
  auto rr_lines = lines_of(read_file(folder.path / "rr.txt"));
  EXPECT_EQ(rr_lines, recorded_rr(read_file(recording)));
  // The sensor counts in 1/1024 s: 850 * 1000 / 1024 = 830.078 ms, and 768 gives exactly 750.000.
  EXPECT_EQ(rr_lines, (std::vector<std::string>{"830.078", "839.844", "849.609", "200.195",
                                                "234.375", "750.000", "750.977"}));
}

TEST(RecordingExports, TcxHasARatePerSecondAndValidatesAgainstTheSchema) {
  TestFolder folder;
  auto recording = mixed_session(folder.path);
  auto tcx = folder.path / "session.tcx";
  ASSERT_TRUE(export_tcx(recording, tcx, {.calories = 42}));
  auto [valid, said] = validate_tcx(tcx);
  EXPECT_TRUE(valid) << said;

  auto text = read_file(tcx);
  EXPECT_NE(text.find("<Activity Sport=\"Other\">"), std::string::npos);
  EXPECT_NE(text.find("<Id>2026-12-18T08:12:03.250Z</Id>"), std::string::npos);
  EXPECT_NE(text.find("<Lap StartTime=\"2026-12-18T08:12:03.250Z\">"), std::string::npos);
  // Runs to the finish at 6500 ms, not to the last notification at 5000 ms.
  EXPECT_NE(text.find("<TotalTimeSeconds>6.500</TotalTimeSeconds>"), std::string::npos);
  EXPECT_NE(text.find("<Calories>42</Calories>"), std::string::npos);
  // Matches only if the tags follow each other without white space, so indenting the TCX output
  // would leave the list of points empty.
  std::regex point("<Trackpoint><Time>([^<]+)</Time><HeartRateBpm><Value>(\\d+)</Value>");
  std::vector<std::pair<std::string, std::string>> points;
  for (std::sregex_iterator it(text.begin(), text.end(), point), end; it != end; ++it) {
    points.emplace_back((*it)[1], (*it)[2]);
  }
  // Times are the start plus whole seconds: the rates at 200 and 700 ms share second 0, where 71
  // wins, and 5000 ms becomes 08:12:08.250. Second 1 had a rate of zero and gets no point.
  EXPECT_EQ(points,
            (std::vector<std::pair<std::string, std::string>>{{"2026-12-18T08:12:03.250Z", "71"},
                                                              {"2026-12-18T08:12:05.250Z", "255"},
                                                              {"2026-12-18T08:12:08.250Z", "80"}}));
}

TEST(RecordingExports, TcxOfASessionWithoutRatesStillValidates) {
  TestFolder folder;
  auto writer = RecordingWriter::start(folder.path, {"id", "H10"}, at(0ms), {});
  writer.add(measurement(0, {}, quellmora::ble::SensorContact::kOff), at(1000ms));
  ASSERT_TRUE(writer.finish(at(2000ms)));
  auto tcx = folder.path / "empty.tcx";
  ASSERT_TRUE(export_tcx(writer.path(), tcx));
  auto [valid, said] = validate_tcx(tcx);
  EXPECT_TRUE(valid) << said;
  auto text = read_file(tcx);
  EXPECT_NE(text.find("<Calories>0</Calories>"), std::string::npos);
  EXPECT_EQ(count_of(text, "<Trackpoint>"), 0);
}

TEST(RecordingExports, AFailedExportLeavesTheDestinationAsItWasAndNoTemporaryFile) {
  TestFolder folder;
  auto recording = mixed_session(folder.path);
  // A folder apart from the recording, so that the entry counts below see just the exported file
  // and any temporary one.
  auto destination = folder.path / "out";
  fs::create_directories(destination);
  write_file(destination / "rr.txt", "old");
  // The source is no recording: nothing is written.
  write_file(folder.path / "not-a-recording.csv", "hello\n");
  EXPECT_FALSE(export_rr_text(folder.path / "not-a-recording.csv", destination / "rr.txt"));
  EXPECT_FALSE(export_tcx(folder.path / "missing.csv", destination / "rr.txt"));
  EXPECT_EQ(read_file(destination / "rr.txt"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(destination), fs::directory_iterator()), 1);
  // A destination folder that does not exist.
  EXPECT_FALSE(export_csv(recording, folder.path / "absent" / "copy.csv"));
  // Over an existing file, all at once.
  ASSERT_TRUE(export_rr_text(recording, destination / "rr.txt"));
  // One line for each of the seven RR values in mixed_session(); nothing of "old" remains.
  EXPECT_EQ(lines_of(read_file(destination / "rr.txt")).size(), 7u);
  EXPECT_EQ(std::distance(fs::directory_iterator(destination), fs::directory_iterator()), 1);
}
