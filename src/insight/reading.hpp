#pragma once
// What the computations here are fed: times on one steady time line, rates, the sensor's contact.
#include <chrono>
#include <cstdint>

namespace quellmora::insight {

// Times on any steady time line: the caller's clock, or a test's fixture.
using Millis = std::chrono::milliseconds;

// Whether the sensor touches the skin, as far as it can tell (as the Bluetooth core reports it;
// this layer stays below the core, so the session maps one onto the other).
enum class SensorContact : std::uint8_t { kUnsupported, kOff, kOn };

using Bpm = std::uint16_t;

struct TimedBpm {
  Millis at{};
  Bpm bpm = 0;
  bool operator==(const TimedBpm&) const = default;
};

}  // namespace quellmora::insight
