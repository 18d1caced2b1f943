/*
 * Pins down the text of a recording: sample lines, header, end marker, UTC times, and the names of
 * files and their folder. Where a form is read as well as written, the tests go both ways and also
 * feed the parser damaged text, which it has to refuse rather than read in part. The parsers take
 * a line without its newline while the writing functions add one, so the tests strip it in
 * between. The expected strings are the file format itself: changing one means that recordings
 * already on disk read differently.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>

#include "recording/recording_format.hpp"
#include "recording/recording_paths.hpp"
#include "recording/utc_time.hpp"
#include "recording_fixture.hpp"

using namespace quellmora::recording;
using namespace quellmora::recording::testing;
using quellmora::ble::SensorContact;

TEST(RecordingFormat, SampleLinesCarryEveryFieldAndReadBack) {
  struct Case {
    RecordedSample sample;
    std::string line;
  };
  // RR values are written in milliseconds and come back as the same 1/1024 s counts: 852 becomes
  // 832.031, and 832.031 * 1.024 = 851.9997 rounds to 852 again. An absent energy is an empty
  // field, distinct from a reading of 0.
  const Case cases[] = {
      {{1250, kStartUnixMs + 1250, 72, SensorContact::kOn, std::nullopt, {852, 864}},
       "1250,2026-12-18T08:12:04.500Z,72,on,,832.031;843.750"},
      {{0, kStartUnixMs, 0, SensorContact::kOff, 0, {}}, "0,2026-12-18T08:12:03.250Z,0,off,0,"},
      {{86'400'000, kStartUnixMs + 86'400'000, 301, SensorContact::kUnsupported, 65535, {1, 65535}},
       "86400000,2026-12-19T08:12:03.250Z,301,unsupported,65535,0.977;63999.023"},
  };
  for (const auto& c : cases) {
    std::string line;
    append_sample_line(line, c.sample);
    EXPECT_EQ(line, c.line + "\n");
    RecordedSample parsed;
    ASSERT_TRUE(parse_sample_line(c.line, parsed)) << c.line;
    EXPECT_EQ(parsed, c.sample) << c.line;
  }
}

TEST(RecordingFormat, DamagedLinesAreRefused) {
  RecordedSample sample;
  // A torn number must not pass for a shorter one, so 832.03 is refused for having two decimals
  // instead of three. A rate of 70000 does not fit in 16 bits.
  for (std::string_view bad : {
           "",
           "1250,2026-12-18T08:12:04.500Z,72,on,,832.03",  // torn inside an RR value
           "1250,2026-12-18T08:12:04.500Z,72,on,",         // torn before the RR field
           "1250,2026-12-18T08:12:04.500Z,72,maybe,,",
           "1250,2026-12-18T08:12:04.5Z,72,on,,",
           "-5,2026-12-18T08:12:04.500Z,72,on,,",
           "1250,2026-12-18T08:12:04.500Z,72,on,,832.031;",
           "1250,2026-12-18T08:12:04.500Z,72,on,,832.031,1",
           "1250,2026-12-18T08:12:04.500Z,70000,on,,",
           "\0\0\0\0\0\0\0\0",
           "garbage",
       }) {
    EXPECT_FALSE(parse_sample_line(bad, sample)) << bad;
  }
}

TEST(RecordingFormat, HeaderAndEndMarkerReadBackWhateverTheSensorIsCalled) {
  RecordingHeader header{"C0:FF:EE:00:11:22", "Chest \"strap\"\nline two; a=b", kStartUnixMs, 1};
  auto lines = lines_of(header_lines(header));
  // The sensor name holds a line break; two lines here show that it was escaped and did not split
  // the header.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("# quellmora-recording {"));
  EXPECT_EQ(lines[1], "t_ms,utc,bpm,contact,energy_kj,rr_ms");
  EXPECT_EQ(parse_header_line(lines[0]), header);

  EndMarker end{5000, kStartUnixMs + 5000, true};
  auto end_line = end_marker_line(end);
  ASSERT_TRUE(end_line.ends_with("\n"));
  EXPECT_EQ(parse_end_marker_line(end_line.substr(0, end_line.size() - 1)), end);
  EXPECT_EQ(parse_end_marker_line("# end {\"t_ms\":5"), std::nullopt);
}

// RMSSD over the written milliseconds agrees with the one over the sensor's 1/1024 s values.
TEST(RecordingFormat, RrWrittenWithThreeDecimalsKeepsVariability) {
  std::vector<std::uint16_t> raw;
  // Spreads the values over 800 to 1010 with uneven steps: 800, 837, 874 and so on, falling back
  // by 174 when the remainder wraps.
  for (int i = 0; i < 600; ++i) raw.push_back(static_cast<std::uint16_t>(800 + (i * 37) % 211));
  RecordedSample sample{0, kStartUnixMs, 70, SensorContact::kOn, std::nullopt, raw};
  std::string line;
  append_sample_line(line, sample);
  std::string_view rr_field(line);
  rr_field = rr_field.substr(rr_field.rfind(',') + 1);
  // Drops the newline that append_sample_line() put at the end.
  rr_field.remove_suffix(1);
  std::vector<double> written;
  while (!rr_field.empty()) {
    auto end = rr_field.find(';');
    auto value = rr_field.substr(0, end);
    // The point and three decimals: in "832.031" that is 7 - 3 = 4.
    EXPECT_EQ(value.size() - value.find('.'), 4u) << value;
    double ms = 0;
    std::from_chars(value.data(), value.data() + value.size(), ms);
    written.push_back(ms);
    rr_field.remove_prefix(end == std::string_view::npos ? rr_field.size() : end + 1);
  }
  ASSERT_EQ(written.size(), raw.size());
  auto rmssd = [](auto values, double scale) {
    double sum = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
      double d = (double(values[i]) - double(values[i - 1])) * scale;
      sum += d * d;
    }
    // There is one difference fewer than there are values.
    return std::sqrt(sum / double(values.size() - 1));
  };
  EXPECT_NEAR(rmssd(written, 1.0), rmssd(raw, 1000.0 / 1024.0), 0.01);
  // Rounding to three decimals moves a value by at most half a thousandth.
  for (std::size_t i = 0; i < raw.size(); ++i)
    EXPECT_NEAR(written[i], raw[i] * 1000.0 / 1024, 0.0005);
}

TEST(RecordingFormat, UtcTextReadsOnlyItsOwnForm) {
  for (std::int64_t ms :
       std::initializer_list<std::int64_t>{0, kStartUnixMs, 4102444799999, 951782400000}) {
    EXPECT_EQ(parse_utc_text(utc_text(ms)), ms) << utc_text(ms);
  }
  // A leap day in a century year, which exists because 2000 is divisible by 400.
  EXPECT_EQ(utc_text(951782400000), "2000-02-29T00:00:00.000Z");
  // A day that does not exist, hour 24, a space for the 'T' and missing milliseconds are refused,
  // not normalised.
  for (std::string_view bad : {"2026-02-30T00:00:00.000Z", "2026-12-18T24:00:00.000Z",
                               "2026-12-18 08:12:03.250Z", "2026-12-18T08:12:03Z", ""}) {
    EXPECT_EQ(parse_utc_text(bad), std::nullopt) << bad;
  }
  // Uses dashes in place of the colons and drops the milliseconds.
  EXPECT_EQ(file_name_stamp(kStartUnixMs), "2026-12-18T08-12-03Z");
}

TEST(RecordingPaths, SensorNamesBecomeSafeFileNames) {
  // A run of unusable characters turns into one dash, and none is left at the front. Letters
  // beyond ASCII stay, and the limit is 48 bytes, not characters. The literal with \x7f is split
  // because the 'd' would otherwise be read as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"Polar H10 1A2B3C", "Polar-H10-1A2B3C"},
      {"../../etc/passwd", "etc-passwd"},
      {".hidden", "hidden"},
      {"a\nb\tc\x7f"
       "d",
       "a-b-c-d"},
      {"", "sensor"},
      {"///", "sensor"},
      {"Gürtel ♥", "Gürtel-♥"},
      {std::string(60, 'x'), std::string(48, 'x')},
      // 47 ASCII bytes then a two-byte character: cut before it, never inside.
      {std::string(47, 'x') + "é", std::string(47, 'x')},
  };
  for (const auto& [name, part] : cases) EXPECT_EQ(file_name_part(name), part) << name;
  EXPECT_EQ(recording_file_name(kStartUnixMs, "Polar H10 1A2B3C"),
            "2026-12-18T08-12-03Z_Polar-H10-1A2B3C.csv");
  EXPECT_EQ(recording_file_name(kStartUnixMs, "H10", 2), "2026-12-18T08-12-03Z_H10-2.csv");
}

TEST(RecordingPaths, FolderFollowsXdgDataHome) {
  auto folder_for = [](std::map<std::string, std::string> env) {
    // Answers as getenv does, with nullptr for an unset name; the pointers stay valid because env
    // outlives the call.
    return recordings_folder([&](const char* name) -> const char* {
      auto found = env.find(name);
      return found == env.end() ? nullptr : found->second.c_str();
    });
  };
  EXPECT_EQ(folder_for({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}),
            fs::path("/data/quellmora-desktop/recordings"));
  EXPECT_EQ(folder_for({{"HOME", "/home/u"}}),
            fs::path("/home/u/.local/share/quellmora-desktop/recordings"));
  EXPECT_EQ(folder_for({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}),
            fs::path("/home/u/.local/share/quellmora-desktop/recordings"));
  // A relative path is passed over as if the variable were not set.
  EXPECT_EQ(folder_for({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}),
            fs::path("/home/u/.local/share/quellmora-desktop/recordings"));
  EXPECT_FALSE(folder_for({}));
}
