#pragma once
// The figures of one monitoring session: duration, minimum, time-weighted average, maximum, time
// in each zone and energy, from the samples and the stream's live/stale changes.
#include <array>
#include <cstdint>
#include <optional>

#include "insight/energy.hpp"
#include "insight/reading.hpp"
#include "insight/zones.hpp"

namespace quellmora::insight {

struct StatsSample {
  Millis at{};
  Bpm bpm = 0;
  SensorContact contact = SensorContact::kUnsupported;
  std::optional<std::uint16_t> energy_kj;
};

// A rate holds from its sample until the next one, but never for longer than this: a longer gap
// is a dropout, and its time counts at no rate. The stream goes stale after the same quiet time.
inline constexpr Millis kLongestHold = std::chrono::seconds(5);

enum class EnergySource : std::uint8_t {
  kNone,      // the sensor sends none and the user's sex, weight or age is missing
  kSensor,    // the increase of the sensor's own energy expended, once any sample carried it
  kEstimate,  // Keytel from the rate
};

struct SessionFigures {
  Millis duration{};  // since the session began
  Millis measured{};  // the time the average and the zones cover
  std::optional<Bpm> minimum;
  std::optional<double> average;  // once some time was measured
  std::optional<Bpm> maximum;
  std::array<Millis, kZoneCount + 1> time_in_zone{};  // [0] below zone 1
  EnergySource energy_source = EnergySource::kNone;
  double energy_kcal = 0;
};

// Samples without skin contact do not count: their time counts at no rate, and they neither set a
// minimum or maximum nor add the sensor's energy. Samples come in time order.
class SessionStats {
 public:
  SessionStats(Millis began, ZoneTable zones, std::optional<Body> body);

  void add(const StatsSample& sample);
  // The stream went quiet: the last rate stops holding here.
  void went_stale(Millis at);
  SessionFigures figures(Millis now) const;

 private:
  struct Held {
    Millis since{};
    Bpm bpm = 0;
  };
  struct Totals {
    Millis measured{};
    double bpm_millis = 0;
    std::array<Millis, kZoneCount + 1> time_in_zone{};
    double estimate_kcal = 0;
  };

  void add_held(Totals& totals, Millis until) const;

  Millis began_;
  ZoneTable zones_;
  std::optional<Body> body_;
  std::optional<Held> held_;
  Totals totals_;
  std::optional<Bpm> minimum_, maximum_;
  SensorEnergy sensor_energy_;
};

}  // namespace quellmora::insight
