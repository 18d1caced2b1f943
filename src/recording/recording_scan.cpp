/*
 * Reads a recording once from the top, hands its samples to the visitor and tracks how many bytes
 * are known good. Recovery cuts the file at that count, so it moves forward just after a line has
 * been accepted.
 */
#include "recording/recording_scan.hpp"

#include "recording/line_reader.hpp"

namespace quellmora::recording {

Result<ScannedRecording> scan_recording(const std::filesystem::path& file,
                                        const SampleVisitor& visit) {
  auto reader = LineReader::open(file);
  if (!reader) return failure(reader.error());
  auto first = reader->next();
  auto header = first ? parse_header_line(*first) : std::nullopt;
  auto columns = header ? reader->next() : std::nullopt;
  // A missing second line is an empty optional, which also differs from kColumnLine.
  if (!header || columns != kColumnLine)
    return failure(file.filename().string() + " is no recording: its header is missing");
  ScannedRecording scanned;
  scanned.header = std::move(*header);
  scanned.valid_bytes = reader->offset();
  RecordedSample sample;
  while (auto line = reader->next()) {
    if (parse_sample_line(*line, sample)) {
      if (visit) visit(sample);
    } else if (auto end = parse_end_marker_line(*line)) {
      scanned.end = end;
      scanned.valid_bytes = reader->offset();
      // Returns without looking past the end marker, so damaged_tail stays false.
      return scanned;
    } else {
      break;
    }
    scanned.valid_bytes = reader->offset();
  }
  if (!reader->error().empty()) return failure(file.filename().string() + ": " + reader->error());
  // A refused line has moved the reader on but not valid_bytes: 900 valid bytes and a bad line of
  // 20 give 920 against 900.
  scanned.damaged_tail = reader->offset() != scanned.valid_bytes || reader->has_rest();
  return scanned;
}

}  // namespace quellmora::recording
