#pragma once
// Alert rules over the live rate: too high or too low for a while, and a low sensor battery.
#include <cstdint>
#include <optional>

#include "insight/reading.hpp"

namespace quellmora::insight {

struct AlertThreshold {
  bool enabled = false;
  Bpm bpm = 0;
  bool operator==(const AlertThreshold&) const = default;
};

struct AlertRules {
  AlertThreshold high{false, 180};  // fires above this rate
  AlertThreshold low{false, 40};    // fires below this rate
  bool operator==(const AlertRules&) const = default;
};

enum class AlertKind : std::uint8_t { kHigh, kLow };

struct AlertFired {
  AlertKind kind = AlertKind::kHigh;
  Bpm bpm = 0;
  bool operator==(const AlertFired&) const = default;
};

// How long the rate must stay past a threshold before the alert fires.
inline constexpr Millis kAlertAfter = std::chrono::seconds(5);
// After firing, an alert re-arms only once this much time has passed and, at that moment, the
// rate is back on the right side of its threshold by kAlertHysteresisBpm.
inline constexpr Millis kAlertCooldown = std::chrono::seconds(60);
inline constexpr Bpm kAlertHysteresisBpm = 5;

// The stream's state beside the rate.
struct StreamState {
  bool live = true;
  SensorContact contact = SensorContact::kUnsupported;
};

// Fed every sample (and as often as wanted in between); times never go back. A stale stream, a
// sensor without skin contact or a missing rate is no evidence either way: it restarts the wait.
class HeartRateAlerts {
 public:
  explicit HeartRateAlerts(AlertRules rules);
  std::optional<AlertFired> update(Millis now, std::optional<Bpm> bpm, StreamState stream);

 private:
  struct Watch {
    AlertKind kind;
    AlertThreshold threshold;
    std::optional<Millis> past_since;
    std::optional<Millis> fired_at;  // set until the alert re-arms
  };

  static bool is_past(const Watch& watch, Bpm bpm);
  static bool is_back(const Watch& watch, Bpm bpm);
  static std::optional<AlertFired> step(Watch& watch, Millis now, std::optional<Bpm> bpm);

  Watch high_, low_;
};

inline constexpr std::uint8_t kLowBatteryPercent = 15;

// Fires once per session, the first time the battery level reads 15 % or less.
class LowBatteryRule {
 public:
  bool update(std::uint8_t level_percent);
  void new_session() { fired_ = false; }

 private:
  bool fired_ = false;
};

}  // namespace quellmora::insight
