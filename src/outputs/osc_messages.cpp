/*
 * Turns the live state into the batch of messages that goes out for one sample, and builds the
 * lone connected flag for a link change. Values without a current reading are left out rather than
 * sent as zero.
 */
#include "outputs/osc_messages.hpp"

#include <algorithm>

namespace quellmora::outputs {

std::vector<OscMessage> sample_messages(const OscSettings& settings, const LiveState& state,
                                        bool beat_toggle) {
  const auto& names = settings.names;
  const auto& prefix = settings.prefix;
  std::vector<OscMessage> messages;
  if (state.bpm) {
    // Only the float scales stop at 255: 72 gives 0.282 and then -0.435, while 300 gives 1.0 for
    // both and still goes out as 300 in the integer.
    float unit = static_cast<float>(std::min<std::uint16_t>(*state.bpm, 255)) / 255.0f;
    messages = {
        {prefix + names.bpm_int, static_cast<std::int32_t>(*state.bpm)},
        {prefix + names.bpm_float01, unit},
        {prefix + names.bpm_float, unit * 2.0f - 1.0f},
        {prefix + names.beat_toggle, beat_toggle},
    };
  }
  if (auto rmssd = rmssd_ms(state))
    messages.push_back({prefix + names.rmssd, static_cast<float>(*rmssd)});
  if (state.contact == "on" || state.contact == "off")
    messages.push_back({prefix + names.contact, std::int32_t{state.contact == "on" ? 1 : 0}});
  messages.push_back({prefix + names.connected, true});
  return messages;
}

std::vector<OscMessage> connected_messages(const OscSettings& settings, bool connected) {
  return {{settings.prefix + settings.names.connected, connected}};
}

}  // namespace quellmora::outputs
