#pragma once
// What the outputs know of the sensor, built from the same events the pages get (the session's
// snapshots name the devices and carry the battery):
// the current value (none when no sample is current), the link state, the device and its battery.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "events/event_names.hpp"

namespace quellmora::outputs {

using Json = nlohmann::ordered_json;

struct LiveState {
  std::optional<std::uint16_t> bpm;
  std::uint64_t timestamp_ms = 0;
  std::string connection_state = "Idle";
  std::optional<std::string> device_id;
  std::optional<int> battery;
  std::map<std::string, std::string, std::less<>> device_names;

  std::optional<std::string> device_name() const;
  bool operator==(const LiveState&) const = default;
};

enum class Change { kNone, kSample, kConnection };

// Applies an event sent to the pages; events the outputs do not follow change nothing.
Change apply_event(LiveState& state, std::string_view event, const Json& payload);

// The snapshot the live API answers and the WebSocket pushes.
Json to_json(const LiveState& state);
// The text file's contents: "72", or "--" when no value is current.
std::string text_value(const LiveState& state);

}  // namespace quellmora::outputs
