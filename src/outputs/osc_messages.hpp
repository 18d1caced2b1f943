#pragma once
// The OSC messages for a sample and for a link change, as avatar parameters expect them.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "outputs/output_settings.hpp"

namespace quellmora::outputs {

struct OscMessage {
  std::string path;
  std::variant<std::int32_t, float, bool> value;
  bool operator==(const OscMessage&) const = default;
};

// HeartRateInt, HeartRateFloat01 (bpm/255), HeartRateFloat (0..255 mapped to -1..1), the beat
// toggle and the connected flag (true).
std::vector<OscMessage> sample_messages(const OscSettings& settings, std::uint16_t bpm,
                                        bool beat_toggle);
std::vector<OscMessage> connected_messages(const OscSettings& settings, bool connected);

}  // namespace quellmora::outputs
