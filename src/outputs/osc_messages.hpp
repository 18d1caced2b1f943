#pragma once
// The OSC messages for a sample and for a link change, as avatar parameters expect them.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "outputs/live_state.hpp"
#include "outputs/output_settings.hpp"

namespace quellmora::outputs {

struct OscMessage {
  std::string path;
  std::variant<std::int32_t, float, bool> value;
  bool operator==(const OscMessage&) const = default;
};

// With a current value: HeartRateInt, HeartRateFloat01 (bpm/255), HeartRateFloat (0..255 mapped
// to -1..1) and the beat toggle. Then RMSSD (float, ms) while there is a figure, the contact (int
// 1/0) when the sensor can tell, and the connected flag (true).
std::vector<OscMessage> sample_messages(const OscSettings& settings, const LiveState& state,
                                        bool beat_toggle);
std::vector<OscMessage> connected_messages(const OscSettings& settings, bool connected);

}  // namespace quellmora::outputs
