// Recordings: the writer's CPU per line for a 24-hour session at 4 Hz (syncing every 5 s of
// session time, as in use), listing 1,000 sessions from the index, and opening a 24-hour
// recording for a chart (reading it and reducing it to 1,000 columns).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/chart.hpp"
#include "recording/recording_index.hpp"
#include "recording/recording_library.hpp"
#include "recording/recording_paths.hpp"
#include "recording/recording_writer.hpp"

using namespace quellmora;
using namespace quellmora::recording;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Times the recording code on files the run makes itself in a temporary folder, and prints the
// figures without judging them. write_day writes one long recording through the writer and returns
// its path, which open_day then reads back and reduces, so it has to run first. list_sessions
// needs no recordings: it makes up summaries, writes them as an index and times the library's
// listing of that folder. The timed sections take the difference of two clock readings.
constexpr std::int64_t kStartUnixMs = 1797581523250;
constexpr int kLines = 24 * 3600 * 4;
constexpr int kSessions = 1000;
constexpr int kColumns = 1000;

// Counts user and system time of the whole process, so work on any of its threads is included.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The steady clock has an arbitrary origin, so only the difference of two readings means anything.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A day at 4 Hz: a rate, contact, and one or two RR values per notification.
fs::path write_day(const fs::path& folder) {
  auto writer = RecordingWriter::start(folder, {"C0:FF:EE:00:11:22", "Polar H10 1A2B3C"},
                                       {0ms, kStartUnixMs}, {});
  ble::Measurement measurement{72, ble::SensorContact::kOn, std::nullopt, {}};
  // Read after start() and again after finish(), so the figures leave out starting the recording
  // but include closing it.
  double cpu = cpu_seconds(), wall = wall_seconds();
  for (int i = 1; i <= kLines; ++i) {
    std::chrono::milliseconds at(i * 250LL);
    // The rate steps once per 40 lines, or 10 s, from 60 to 139 and then starts over: i = 3,200
    // gives 60 again.
    measurement.bpm = static_cast<std::uint16_t>(60 + (i / 40) % 80);
    measurement.rr_1024.assign(i % 4 == 0 ? 2 : 1, static_cast<std::uint16_t>(800 + i % 97));
    writer.add(measurement, {at, kStartUnixMs + at.count()});
  }
  auto summary = writer.finish({std::chrono::milliseconds(kLines * 250LL + 100), kStartUnixMs});
  cpu = cpu_seconds() - cpu;
  wall = wall_seconds() - wall;
  if (!summary) std::printf("writing failed: %s\n", summary.error().c_str());
  std::printf("writer, 24 h at 4 Hz: %d lines, %.1f MB, %.2f s CPU (user+sys), %.2f s wall\n",
              kLines, fs::file_size(writer.path()) / 1e6, cpu, wall);
  // With 0.5 s of CPU, 345,600 lines cost 1.45 us each; four of them a second take 0.0006 % of a
  // core.
  std::printf("writer CPU per line: %.2f us; at 4 Hz that is %.4f %% of a core\n",
              cpu / kLines * 1e6, cpu / kLines * 4 * 100);
  return writer.path();
}

void list_sessions(const fs::path& folder) {
  std::vector<RecordingSummary> sessions(kSessions);
  for (int i = 0; i < kSessions; ++i) {
    auto& s = sessions[static_cast<std::size_t>(i)];
    s.file_name = "session-" + std::to_string(i) + ".csv";
    s.sensor_id = "C0:FF:EE:00:11:22";
    s.sensor_name = "Polar H10 1A2B3C";
    // 7919 shares no factor with 1,000, so each day offset from 0 to 999 occurs once but out of
    // order: i = 1 gives 919, i = 2 gives 838.
    s.start_unix_ms = kStartUnixMs - (i * 7919 % kSessions) * 86'400'000LL;
    s.end_unix_ms = s.start_unix_ms + 3'600'000;
    s.duration_ms = 3'600'000;
    s.bpm_min = 55, s.bpm_avg = 71.25, s.bpm_max = 160, s.notifications = 14'400;
    s.hrv = {42.5, 55.25, 4000, 0.5};
    s.title = i % 3 ? "" : "Evening walk";
  }
  if (auto written = write_index(folder, sessions); !written)
    std::printf("%s\n", written.error().c_str());
  RecordingLibrary library(folder);
  constexpr int kRuns = 50;
  double wall = wall_seconds();
  std::size_t listed = 0;
  // The sum over the runs is divided by kRuns when printed, which gives back the size of one
  // listing.
  for (int run = 0; run < kRuns; ++run) listed += library.list()->size();
  wall = wall_seconds() - wall;
  std::printf("listing %zu sessions from the index (%.0f kB): %.2f ms\n", listed / kRuns,
              fs::file_size(folder / std::string(kIndexFileName)) / 1e3, wall / kRuns * 1e3);
}

void open_day(const fs::path& recording) {
  double cpu = cpu_seconds(), wall = wall_seconds();
  auto series = read_chart_series(recording);
  if (!series) {
    std::printf("%s\n", series.error().c_str());
    return;
  }
  double read_wall = wall_seconds() - wall;
  auto columns = reduce_to_columns(series->points, kColumns, 0, series->duration_ms);
  wall = wall_seconds() - wall;
  cpu = cpu_seconds() - cpu;
  // ru_maxrss is the peak since the process began, in kilobytes on Linux, so it covers write_day
  // too. Running before list_sessions keeps that function's summaries out of it.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "opening a 24-hour recording: %zu points read in %.0f ms, reduced to %zu columns, "
      "%.0f ms in all (%.0f ms CPU); peak RSS of the bench %.1f MB\n",
      series->points.size(), read_wall * 1e3, columns.size(), wall * 1e3, cpu * 1e3,
      usage.ru_maxrss / 1024.0);
}

}  // namespace

int main() {
  auto folder = fs::temp_directory_path() / ("recording-bench-" + std::to_string(::getpid()));
  // The day's recording gets a subfolder of its own, apart from the index that list_sessions
  // writes one level up.
  fs::create_directories(folder / "day");
  auto day = write_day(folder / "day");
  open_day(day);
  list_sessions(folder);
  fs::remove_all(folder);
}
