#pragma once
// What the session shows, as one record, and its JSON form for the pages. Keys follow the
// core's records (snake_case); devices, samples, battery and details are the core's own records.
#include <deque>
#include <optional>
#include <string>

#include "ble/records.hpp"
#include "insight/hrv.hpp"
#include "platform/async/time_source.hpp"
#include "session/texts.hpp"

namespace quellmora::session {

using Json = ble::Json;
using TimePoint = async::TimeSource::TimePoint;

// Which quick attempt of a reconnection is under way.
struct ReconnectProgress {
  int attempt = 0;
  int attempts = kReconnectAttempts;
  bool operator==(const ReconnectProgress&) const = default;
};

struct Snapshot {
  ble::ConnectionStatePayload connection{"Idle", std::nullopt, std::nullopt};
  // The device of the connection, being reached, live or lost.
  std::optional<Json> device;
  // The last kMaxSamples samples, oldest first; the last is the current one.
  std::deque<Json> samples;
  std::optional<TimePoint> last_sample_at;
  // Live, but no sample for kStaleAfter.
  bool stale = false;
  // False while the last sample says the sensor can tell and is off the skin: its value is not
  // the wearer's. Views combine it with `stale`.
  bool worn = true;
  // The device list of the current scan.
  Json devices = Json::array();
  // What the scan card says of the start search or "持续重连" while one runs.
  std::optional<std::string> start_search;
  bool keep_trying = false;
  std::optional<ReconnectProgress> reconnection;
  std::optional<Json> battery;
  std::optional<Json> device_info;
  std::string last_error = kNoError;
  // The stream's variability over the last minute, from its first sample on.
  std::optional<insight::HrvFigures> hrv;
  // kJ spent since the stream began, by the sensor's own count; none while it sends no count.
  std::optional<std::uint64_t> energy_kj_session;

  bool live() const { return connection.state == "Subscribed"; }
};

// {"type": "snapshot", "connection", "device", "last_sample", "last_sample_age_ms", "stale",
//  "worn", "samples", "devices", "start_search", "keep_trying", "reconnection": {"attempt",
//  "attempts"}, "battery", "device_info", "last_error", "hrv", "energy_kj_session"}; absent
// values are null. The age counts to `now`.
Json to_json(const Snapshot& snapshot, TimePoint now);

// A new sample, sent in place of a whole snapshot: {"type": "sample", "sample", "stale", "worn",
// "hrv", "energy_kj_session"}. The page appends it to its trend, keeping the last kMaxSamples.
Json sample_delta(const Snapshot& snapshot);

// {"state": "available" | "filling" | "too_many_artifacts" | "rr_do_not_add_up" | "no_rr",
//  "beats", "excluded_percent", "rmssd_ms", "sdnn_ms", "pnn50_percent", "mean_bpm"}: figures to a
// tenth, null without a figure.
Json to_json(const insight::HrvFigures& figures);

}  // namespace quellmora::session
