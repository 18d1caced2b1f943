/*
 * Gives the recording tests fixed times, short ways to build measurements, and plain file reading
 * and writing. With the start time fixed, expected UTC strings and file names can be written out
 * in the tests. Failures in write_recording() count against the running test without stopping it.
 */
#pragma once
// A temporary folder per test, and recordings written into it through the real writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recording/recording_writer.hpp"

namespace quellmora::recording::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-12-18T08:12:03.250Z
inline constexpr std::int64_t kStartUnixMs = 1797581523250;

// The path is made from the process id and the test's name, so two of these alive in one test
// would share a folder and the second would empty it. It can only be made while a test is running.
struct TestFolder {
  fs::path path =
      fs::temp_directory_path() / ("recording-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TestFolder() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TestFolder() { fs::remove_all(path); }
};

// Moves both clocks together: at(5000ms) is 1 h 5 s on the one and kStartUnixMs + 5000 on the
// other.
inline Moment at(std::chrono::milliseconds since_start, std::int64_t start_unix_ms = kStartUnixMs) {
  return {1h + since_start, start_unix_ms + since_start.count()};
}

// RR values are in 1/1024 s, not milliseconds.
inline ble::Measurement measurement(std::uint16_t bpm, std::vector<std::uint16_t> rr_1024 = {},
                                    ble::SensorContact contact = ble::SensorContact::kOn,
                                    std::optional<std::uint16_t> energy = std::nullopt) {
  return {bpm, contact, energy, std::move(rr_1024)};
}

// A finished recording of `count` notifications, one a second, rates 60 + i % 40.
inline RecordingSummary write_recording(const fs::path& folder, int count,
                                        std::int64_t start_unix_ms = kStartUnixMs,
                                        const std::string& sensor = "Polar H10 1A2B3C") {
  auto writer = RecordingWriter::start(folder, {"AA:BB", sensor}, at(0ms, start_unix_ms), {});
  for (int i = 0; i < count; ++i) {
    writer.add(measurement(static_cast<std::uint16_t>(60 + i % 40), {1000, 1010}),
               at(std::chrono::seconds(i), start_unix_ms));
  }
  // Ends one second after the last notification: with a count of 10 they fall at 0 to 9 s and the
  // duration is 10 s.
  auto summary = writer.finish(at(std::chrono::seconds(count), start_unix_ms));
  EXPECT_TRUE(summary) << (summary ? "" : summary.error());
  return summary ? *summary : RecordingSummary{};
}

// A file that cannot be opened reads as empty text.
inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, but a blank line in between is kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quellmora::recording::testing
