/*
 * Drives a Recorder through sessions as its callers would and then looks at the index on disk.
 * RecorderRig supplies the folder, a clock moved by hand and a list of reported failures. The
 * tests call settle() or destroy the recorder before they look, because its work may still be
 * under way when a call returns. The rig is declared before the recorder, so the callbacks that
 * point into it stay valid until the recorder is gone.
 */
#include "recording/recorder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "recording_fixture.hpp"

using namespace quellmora::recording;
using namespace quellmora::recording::testing;

namespace {

// A clock the test moves by hand, read on the callers' thread.
struct RecorderRig {
  TestFolder folder;
  std::atomic<std::int64_t> seconds{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;

  Recorder::Options options(fs::path where) {
    return {.folder = std::move(where),
            .on_failure =
                [this](const std::string& error) {
                  std::lock_guard lock(failures_mutex);
                  failures.push_back(error);
                },
            .clock = [this] { return at(std::chrono::seconds(seconds.load())); }};
  }
  std::vector<RecordingSummary> listed() {
    // A new library for each call, so the answer comes from disk.
    auto list = RecordingLibrary(folder.path).list();
    EXPECT_TRUE(list) << (list ? "" : list.error());
    return list ? *list : std::vector<RecordingSummary>{};
  }
};

}  // namespace

TEST(Recorder, EachSessionBecomesARecordingInTheIndexWithTheTimesOfTheCalls) {
  RecorderRig rig;
  {
    Recorder recorder(rig.options(rig.folder.path));
    recorder.add(measurement(99));  // before any session: nowhere to go
    recorder.begin({"AA:BB", "HR A"});
    for (std::uint16_t bpm : {70, 80, 90}) {
      recorder.add(measurement(bpm));
      // The notifications fall at 0, 1 and 2 s, and the next session begins at 3 s, hence the
      // first one's 3000 ms.
      ++rig.seconds;
    }
    recorder.begin({"CC:DD", "HR B"});  // ends the first
    recorder.add(measurement(120));
    rig.seconds += 10;
    recorder.settle();
    // The second session is still open and not in the index yet.
    ASSERT_EQ(rig.listed().size(), 1u);
  }  // going away ends the open one
  auto listed = rig.listed();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].sensor_name, "HR A");
  EXPECT_EQ(listed[1].notifications, 3u);
  EXPECT_EQ(listed[1].bpm_min, 70);
  EXPECT_EQ(listed[1].bpm_max, 90);
  EXPECT_EQ(listed[1].duration_ms, 3000);
  EXPECT_EQ(listed[0].sensor_name, "HR B");
  EXPECT_EQ(listed[0].duration_ms, 10000);
  EXPECT_TRUE(rig.failures.empty());
}

TEST(Recorder, AFolderThatCannotBeWrittenIsReportedOnceAndRecordingGoesOnWithoutIt) {
  RecorderRig rig;
  fs::path blocked = rig.folder.path / "blocked";
  std::ofstream(blocked) << "a file where the folder should be";
  Recorder recorder(rig.options(blocked / "recordings"));
  recorder.begin({"AA:BB", "HR A"});
  for (int i = 0; i < 5; ++i) recorder.add(measurement(70));
  recorder.end();
  recorder.settle();
  // Five notifications and an end, but one report for the session.
  EXPECT_EQ(rig.failures.size(), 1u);
}

TEST(Recorder, RecoveryLeavesTheOpenRecordingAlone) {
  RecorderRig rig;
  Recorder recorder(rig.options(rig.folder.path));
  recorder.begin({"AA:BB", "HR A"});
  recorder.add(measurement(70));
  std::promise<RecoveryReport> reported;
  recorder.recover([&](RecoveryReport report) { reported.set_value(std::move(report)); });
  // Waits until the callback has run, which also keeps `reported` alive long enough for it.
  RecoveryReport report = reported.get_future().get();
  EXPECT_TRUE(report.recovered.empty());
  EXPECT_TRUE(report.problems.empty());
  recorder.add(measurement(71));
  recorder.end();
  recorder.settle();
  auto listed = rig.listed();
  ASSERT_EQ(listed.size(), 1u);
  // The notification after recovery landed in the same recording, so its file was still being
  // written.
  EXPECT_EQ(listed[0].notifications, 2u);
  EXPECT_FALSE(listed[0].recovered);
}
