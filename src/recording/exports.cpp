/*
 * Converts a recording into a file for other programs, gathering text in chunks of about 64 KiB
 * and handing them to an AtomicOutput. The CSV copy works on raw lines, while the RR text and TCX
 * exports go through the parsed samples of a scan. TCX needs its totals ahead of its trackpoints,
 * so it scans the whole recording into memory first and writes afterwards. Each export commits as
 * its last step; a return before that leaves the output uncommitted.
 */
#include "recording/exports.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "recording/atomic_output.hpp"
#include "recording/line_reader.hpp"
#include "recording/recording_format.hpp"
#include "recording/recording_scan.hpp"
#include "recording/utc_time.hpp"

namespace quellmora::recording {
namespace {

// Streams what `visit` appends to `output` for each sample, then commits.
Status export_samples(const std::filesystem::path& recording, AtomicOutput& output,
                      const std::function<void(std::string&, const RecordedSample&)>& visit) {
  std::string chunk;
  Status written;
  auto scanned = scan_recording(recording, [&](const RecordedSample& sample) {
    visit(chunk, sample);
    // Once an append has failed, `written` stays false, so no later chunk is appended after a gap
    // and the first error is the one returned.
    if (chunk.size() >= 64 * 1024 && written) {
      written = output.append(chunk);
      chunk.clear();
    }
  });
  if (!scanned) return failure(scanned.error());
  if (!written) return written;
  // The remainder below 64 KiB, possibly empty. Committing is left to the caller, which still
  // holds the output.
  return output.append(chunk);
}

}  // namespace

Status export_csv(const std::filesystem::path& recording,
                  const std::filesystem::path& destination) {
  // Opened before the output is created, so a recording that cannot be read never gets as far as a
  // temporary file.
  auto reader = LineReader::open(recording);
  if (!reader) return failure(reader.error());
  auto output = AtomicOutput::create(destination);
  if (!output) return failure(output.error());
  // Whole lines only: a recording still being written is copied up to its last complete line.
  std::string chunk;
  while (auto line = reader->next()) {
    chunk.append(*line);
    chunk += '\n';
    if (chunk.size() >= 64 * 1024) {
      if (auto appended = output->append(chunk); !appended) return appended;
      chunk.clear();
    }
  }
  // next() returns nothing both at the end of the file and at a read error. Without this check a
  // copy cut short by an error would be committed as complete.
  if (!reader->error().empty()) return failure(reader->error());
  if (auto appended = output->append(chunk); !appended) return appended;
  return output->commit();
}

Status export_rr_text(const std::filesystem::path& recording,
                      const std::filesystem::path& destination) {
  auto output = AtomicOutput::create(destination);
  if (!output) return failure(output.error());
  auto written = export_samples(recording, *output, [](std::string& out, const RecordedSample& s) {
    for (auto rr : s.rr_1024) {
      append_rr_ms(out, rr);
      out += '\n';
    }
  });
  if (!written) return written;
  return output->commit();
}

namespace {

bool fits_schema(std::uint16_t bpm) {
  return bpm >= 1 && bpm <= 255;
}

struct SecondRate {
  std::int64_t second = 0;  // since the start
  std::uint16_t bpm = 0;
};

// The last rate the schema can hold of each second since the start.
class SecondRates {
 public:
  void add(const RecordedSample& sample) {
    if (!fits_schema(sample.bpm)) return;
    auto second = sample.t_ms / 1000;
    // Samples come in time order, so comparing with the last entry is enough to keep one per
    // second. Rates at 2100 and 2900 ms both fall in second 2, and the later one replaces the
    // earlier.
    if (!rates_.empty() && rates_.back().second == second) {
      rates_.back().bpm = sample.bpm;
    } else {
      rates_.push_back({second, sample.bpm});
    }
    // The maximum and the sum also take in rates that a later one in the same second replaces, so
    // the lap's maximum can be higher than any trackpoint.
    max_ = std::max(max_, sample.bpm);
    sum_ += sample.bpm;
    ++count_;
  }

  const std::vector<SecondRate>& rates() const { return rates_; }
  std::uint16_t max() const { return max_; }
  // Over every rate sent, rounded.
  std::uint16_t mean() const {
    // Adding half the count rounds to the nearest: 71 and 72 give (143 + 1) / 2 = 72. The divisor
    // is at least 1, so no rates give 0 instead of a division by zero.
    return static_cast<std::uint16_t>((sum_ + count_ / 2) / std::max<std::uint64_t>(count_, 1));
  }

 private:
  std::vector<SecondRate> rates_;
  std::uint16_t max_ = 0;
  std::uint64_t sum_ = 0, count_ = 0;
};

void append_heart_rate(std::string& out, std::string_view name, std::uint16_t bpm) {
  out += "<";
  out += name;
  out += "><Value>" + std::to_string(bpm) + "</Value></";
  out += name;
  out += ">";
}

std::string lap_opening(const RecordingHeader& header, std::int64_t duration_ms,
                        const SecondRates& rates, const TcxOptions& options) {
  std::string start = utc_text(header.start_unix_ms);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<TrainingCenterDatabase "
      "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">\n"
      " <Activities>\n"
      "  <Activity Sport=\"Other\">\n"
      "   <Id>" +
      start +
      "</Id>\n"
      "   <Lap StartTime=\"" +
      start + "\">\n";
  // Adding 1000 and dropping the first digit keeps the leading zeros of the milliseconds: 61005 ms
  // gives "61", then "1005" without its "1", so 61.005.
  out += "    <TotalTimeSeconds>" + std::to_string(duration_ms / 1000) + "." +
         std::to_string(1000 + duration_ms % 1000).substr(1) + "</TotalTimeSeconds>\n";
  out += "    <DistanceMeters>0</DistanceMeters>\n";
  out += "    <Calories>" + std::to_string(options.calories.value_or(0)) + "</Calories>\n";
  // With no usable rate both elements are left out, since a value of 0 is one the schema cannot
  // hold.
  if (!rates.rates().empty()) {
    out += "    ";
    append_heart_rate(out, "AverageHeartRateBpm", rates.mean());
    out += "\n    ";
    append_heart_rate(out, "MaximumHeartRateBpm", rates.max());
    out += "\n";
  }
  out += "    <Intensity>Active</Intensity>\n    <TriggerMethod>Manual</TriggerMethod>\n";
  return out;
}

Status write_track(AtomicOutput& output, std::int64_t start_unix_ms, const SecondRates& rates) {
  if (rates.rates().empty()) return {};  // a track needs a point; the lap stands without one
  std::string chunk = "    <Track>\n";
  for (const auto& rate : rates.rates()) {
    chunk += "     <Trackpoint><Time>";
    // Built from the start time and the whole second, not from the sample's own wall time, so
    // trackpoints stay in step with the elapsed time even if the system clock was changed during
    // the session.
    append_utc_text(chunk, start_unix_ms + rate.second * 1000);
    chunk += "</Time>";
    append_heart_rate(chunk, "HeartRateBpm", rate.bpm);
    chunk += "</Trackpoint>\n";
    if (chunk.size() >= 64 * 1024) {
      if (auto appended = output.append(chunk); !appended) return appended;
      chunk.clear();
    }
  }
  chunk += "    </Track>\n";
  return output.append(chunk);
}

}  // namespace

Status export_tcx(const std::filesystem::path& recording, const std::filesystem::path& destination,
                  const TcxOptions& options) {
  SecondRates rates;
  std::int64_t last_t_ms = 0;
  auto scanned = scan_recording(recording, [&](const RecordedSample& sample) {
    last_t_ms = sample.t_ms;
    rates.add(sample);
  });
  if (!scanned) return failure(scanned.error());
  // A recording without an end marker lasts until its last sample. With one, the later of the two
  // counts, so the lap never ends before a sample.
  auto duration_ms = scanned->end ? std::max(scanned->end->t_ms, last_t_ms) : last_t_ms;

  auto output = AtomicOutput::create(destination);
  if (!output) return failure(output.error());
  Status written = output->append(lap_opening(scanned->header, duration_ms, rates, options));
  if (written) written = write_track(*output, scanned->header.start_unix_ms, rates);
  if (written)
    written =
        output->append("   </Lap>\n  </Activity>\n </Activities>\n</TrainingCenterDatabase>\n");
  if (!written) return written;
  return output->commit();
}

}  // namespace quellmora::recording
