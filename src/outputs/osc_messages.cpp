#include "outputs/osc_messages.hpp"

#include <algorithm>

namespace quellmora::outputs {

std::vector<OscMessage> sample_messages(const OscSettings& settings, std::uint16_t bpm,
                                        bool beat_toggle) {
  const auto& names = settings.names;
  float unit = static_cast<float>(std::min<std::uint16_t>(bpm, 255)) / 255.0f;
  return {
      {settings.prefix + names.bpm_int, static_cast<std::int32_t>(bpm)},
      {settings.prefix + names.bpm_float01, unit},
      {settings.prefix + names.bpm_float, unit * 2.0f - 1.0f},
      {settings.prefix + names.beat_toggle, beat_toggle},
      {settings.prefix + names.connected, true},
  };
}

std::vector<OscMessage> connected_messages(const OscSettings& settings, bool connected) {
  return {{settings.prefix + settings.names.connected, connected}};
}

}  // namespace quellmora::outputs
