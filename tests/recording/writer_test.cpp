#include <gtest/gtest.h>

#include "recording/recording_library.hpp"
#include "recording/recording_writer.hpp"
#include "recording_fixture.hpp"

using namespace quellmora;
using namespace quellmora::recording;
using namespace quellmora::recording::testing;

namespace {

// Counts what the writer hands over and fails like a full disk once `budget` bytes are used:
// the write that crosses it gets its first bytes through, as a short write would.
class MeteredFile final : public RecordingFile {
 public:
  MeteredFile(std::unique_ptr<RecordingFile> file, std::size_t budget, int* appends, int* syncs)
      : file_(std::move(file)), budget_(budget), appends_(appends), syncs_(syncs) {}

  Status append(std::string_view bytes) override {
    ++*appends_;
    if (bytes.size() <= budget_) {
      budget_ -= bytes.size();
      return file_->append(bytes);
    }
    (void)file_->append(bytes.substr(0, budget_));
    budget_ = 0;
    return failure("cannot write the recording: No space left on device");
  }

  Status sync() override {
    ++*syncs_;
    return file_->sync();
  }

 private:
  std::unique_ptr<RecordingFile> file_;
  std::size_t budget_;
  int* appends_;
  int* syncs_;
};

struct MeteredWriter {
  int appends = 0, syncs = 0;
  std::vector<std::string> failures;
  fs::path path;
  std::optional<RecordingWriter> writer;

  MeteredWriter(const fs::path& folder, std::size_t budget) {
    path = folder / "metered.csv";
    auto file = create_recording_file(path);
    EXPECT_TRUE(file);
    writer.emplace(std::make_unique<MeteredFile>(std::move(*file), budget, &appends, &syncs), path,
                   SensorIdentity{"AA:BB", "H10"}, at(0ms),
                   [this](const std::string& error) { failures.push_back(error); });
  }
};

}  // namespace

TEST(RecordingWriter, WritesHeaderALinePerNotificationAndAnEndMarker) {
  TestFolder folder;
  auto writer =
      RecordingWriter::start(folder.path / "new", {"AA:BB", "Polar H10 1A2B3C"}, at(0ms), {});
  writer.add(measurement(70, {1024}, ble::SensorContact::kOn, 12), at(250ms));
  writer.add(measurement(0, {}, ble::SensorContact::kOff), at(1250ms));
  writer.add(measurement(90, {682, 683}), at(2250ms));
  auto summary = writer.finish(at(3250ms));
  ASSERT_TRUE(summary) << summary.error();

  EXPECT_EQ(writer.path().filename(), "2026-12-18T08-12-03Z_Polar-H10-1A2B3C.csv");
  auto lines = lines_of(read_file(writer.path()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(parse_header_line(lines[0]),
            (RecordingHeader{"AA:BB", "Polar H10 1A2B3C", kStartUnixMs, kFormatVersion}));
  EXPECT_EQ(lines[1], "t_ms,utc,bpm,contact,energy_kj,rr_ms");
  EXPECT_EQ(lines[2], "250,2026-12-18T08:12:03.500Z,70,on,12,1000.000");
  EXPECT_EQ(lines[3], "1250,2026-12-18T08:12:04.500Z,0,off,,");
  EXPECT_EQ(lines[4], "2250,2026-12-18T08:12:05.500Z,90,on,,666.016;666.992");
  EXPECT_EQ(parse_end_marker_line(lines[5]), (EndMarker{3250, kStartUnixMs + 3250, false}));

  EXPECT_EQ(summary->file_name, writer.path().filename());
  EXPECT_EQ(summary->duration_ms, 3250);
  EXPECT_EQ(summary->notifications, 3u);
  EXPECT_EQ(summary->bpm_min, 70);
  EXPECT_EQ(summary->bpm_max, 90);
  // 70 held from 250 to 1250 ms (the 0 is no reading), 90 from 2250 to the end at 3250 ms.
  EXPECT_DOUBLE_EQ(*summary->bpm_avg, 80.0);
  EXPECT_FALSE(summary->recovered);
}

TEST(RecordingWriter, AverageIsWeightedByTimeAndPausesCountAtMostFiveSeconds) {
  TestFolder folder;
  auto writer = RecordingWriter::start(folder.path, {"id", "s"}, at(0ms), {});
  writer.add(measurement(60), at(0ms));
  writer.add(measurement(120), at(1000ms));   // 60 held 1 s
  writer.add(measurement(60), at(61000ms));   // 120 held 60 s, counted as 5 s
  auto summary = writer.finish(at(64000ms));  // 60 held 3 s
  ASSERT_TRUE(summary);
  EXPECT_DOUBLE_EQ(*summary->bpm_avg, (60.0 * 1 + 120.0 * 5 + 60.0 * 3) / 9);
}

TEST(RecordingWriter, SessionVariabilityIsOverTheWholeSession) {
  TestFolder folder;
  auto writer = RecordingWriter::start(folder.path, {"id", "s"}, at(0ms), {});
  // Alternating 1000 and 1040 (1/1024 s): every successive difference is 40, 39.0625 ms.
  for (int i = 0; i < 600; ++i) {
    auto rr = static_cast<std::uint16_t>(i % 2 ? 1040 : 1000);
    writer.add(measurement(60, {rr}), at(std::chrono::milliseconds(i * 1000)));
  }
  auto summary = writer.finish(at(600s));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->hrv.beats, 600u);
  EXPECT_NEAR(*summary->hrv.rmssd_ms, 39.0625, 1e-9);
  EXPECT_NEAR(*summary->hrv.sdnn_ms, 20.0 * 1000 / 1024 * std::sqrt(600.0 / 599), 1e-9);
}

TEST(RecordingWriter, EachLineIsOneAppendAndTheFileIsSyncedEveryFiveSecondsAndAtTheEnd) {
  TestFolder folder;
  MeteredWriter metered(folder.path, SIZE_MAX);
  // 4 Hz for 12 s: syncs once 5 s and 10 s have passed, and at the end.
  for (int i = 1; i <= 48; ++i) {
    metered.writer->add(measurement(70, {800}), at(std::chrono::milliseconds(i * 250)));
  }
  EXPECT_EQ(metered.syncs, 2);
  ASSERT_TRUE(metered.writer->finish(at(12100ms)));
  EXPECT_EQ(metered.syncs, 3);
  EXPECT_EQ(metered.appends, 1 + 48 + 1);  // header with columns, lines, end marker
  EXPECT_EQ(lines_of(read_file(metered.path)).size(), 2u + 48 + 1);
}

TEST(RecordingWriter, FullDiskIsReportedOnceLaterLinesAreDroppedAndRecoveryKeepsWhatWasWritten) {
  TestFolder folder;
  // Room for the header and a little more than two lines.
  auto header_size = header_lines({"AA:BB", "H10", kStartUnixMs, 1}).size();
  MeteredWriter metered(folder.path, header_size + 2 * 46 + 10);
  for (int i = 1; i <= 20; ++i) {
    metered.writer->add(measurement(70, {800}), at(std::chrono::milliseconds(i * 250)));
  }
  ASSERT_EQ(metered.failures.size(), 1u);
  EXPECT_NE(metered.failures[0].find("No space left"), std::string::npos);
  EXPECT_TRUE(metered.writer->failed());
  EXPECT_EQ(metered.appends, 1 + 3);  // nothing tried after the failed line
  EXPECT_FALSE(metered.writer->finish(at(6000ms)));
  EXPECT_EQ(metered.failures.size(), 1u);

  // The next start repairs the file: the torn third line goes, an end marker comes.
  RecordingLibrary library(folder.path);
  auto report = library.recover();
  EXPECT_EQ(report.recovered, std::vector<std::string>{"metered.csv"});
  auto sessions = library.list();
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].notifications, 2u);
  EXPECT_TRUE((*sessions)[0].recovered);
  EXPECT_EQ(lines_of(read_file(metered.path)).size(), 2u + 2 + 1);
}

TEST(RecordingWriter, UnwritableFolderIsReportedOnceAndTheSessionGoesOn) {
  TestFolder folder;
  // A folder below a regular file cannot be created, even by root.
  write_file(folder.path / "plain-file", "x");
  std::vector<std::string> failures;
  auto writer =
      RecordingWriter::start(folder.path / "plain-file" / "recordings", {"id", "H10"}, at(0ms),
                             [&](const std::string& e) { failures.push_back(e); });
  for (int i = 0; i < 10; ++i) writer.add(measurement(70), at(std::chrono::seconds(i)));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("plain-file"), std::string::npos) << failures[0];
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.finish(at(10s)));
  EXPECT_EQ(failures.size(), 1u);

  // Writing resumes with the next session into a folder that works.
  auto next = RecordingWriter::start(folder.path / "recordings", {"id", "H10"}, at(20s), {});
  next.add(measurement(70), at(21s));
  EXPECT_TRUE(next.finish(at(22s)));
}

TEST(RecordingWriter, SessionsStartingInTheSameSecondGetTheirOwnFiles) {
  TestFolder folder;
  auto first = RecordingWriter::start(folder.path, {"id", "H10"}, at(0ms), {});
  auto second = RecordingWriter::start(folder.path, {"id", "H10"}, at(300ms), {});
  EXPECT_FALSE(second.failed());
  EXPECT_EQ(first.path().filename(), "2026-12-18T08-12-03Z_H10.csv");
  EXPECT_EQ(second.path().filename(), "2026-12-18T08-12-03Z_H10-2.csv");
}
