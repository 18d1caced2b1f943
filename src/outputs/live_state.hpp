#pragma once
// What the outputs know of the sensor, taken from what the monitoring session publishes: the
// current value (none unless the stream is live, fresh and worn), this notification's RR and
// contact, the session's energy and variability, the link state, the device and its battery.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quellmora::outputs {

using Json = nlohmann::ordered_json;

struct LiveState {
  std::optional<std::uint16_t> bpm;
  std::uint64_t timestamp_ms = 0;
  // In ms, rounded; only with a current value.
  std::vector<std::uint32_t> rr_ms;
  // "on", "off" or "unsupported", as the last sample of a live stream said; none without one.
  std::optional<std::string> contact;
  std::optional<std::uint64_t> energy_kj;
  // The session's variability figures as it published them, or null.
  Json hrv;
  std::string connection_state = "Idle";
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<int> battery;

  bool operator==(const LiveState&) const = default;
};

enum class Change { kNone, kSample, kConnection };

// Takes what the session's listener published: a whole snapshot replaces everything (kNone when
// nothing the outputs show differs), a sample delta is a new sample (kSample). Anything else, or a
// delta without a valid rate, changes nothing.
Change apply_session(LiveState& state, const Json& published);

// The snapshot the live API answers and the WebSocket pushes.
Json to_json(const LiveState& state);
// The text file's contents: "72", or "--" when no value is current.
std::string text_value(const LiveState& state);
// The variability figure the outputs send on: RMSSD, while there is one.
std::optional<double> rmssd_ms(const LiveState& state);

}  // namespace quellmora::outputs
