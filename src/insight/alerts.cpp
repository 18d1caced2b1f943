/*
 * Runs one small state machine per threshold: waiting, past the limit since a given time, or fired
 * and not yet re-armed. Each update first turns unusable readings into a missing rate, then steps
 * both watches with the same time.
 */
#include "insight/alerts.hpp"

namespace quellmora::insight {

HeartRateAlerts::HeartRateAlerts(AlertRules rules)
    : high_{AlertKind::kHigh, rules.high, {}, {}}, low_{AlertKind::kLow, rules.low, {}, {}} {}

bool HeartRateAlerts::is_past(const Watch& watch, Bpm bpm) {
  return watch.kind == AlertKind::kHigh ? bpm > watch.threshold.bpm : bpm < watch.threshold.bpm;
}

bool HeartRateAlerts::is_back(const Watch& watch, Bpm bpm) {
  const int limit = watch.threshold.bpm;
  // With a high limit of 180, 176 is not back but 175 is; with a low limit of 40, 45 is.
  return watch.kind == AlertKind::kHigh ? bpm <= limit - kAlertHysteresisBpm
                                        : bpm >= limit + kAlertHysteresisBpm;
}

std::optional<AlertFired> HeartRateAlerts::step(Watch& watch, Millis now, std::optional<Bpm> bpm) {
  // fired_at stays set here, so a gap in the readings does not re-arm a fired alert.
  if (!watch.threshold.enabled || !bpm) {
    watch.past_since.reset();
    return std::nullopt;
  }
  if (watch.fired_at) {
    if (now - *watch.fired_at < kAlertCooldown || !is_back(watch, *bpm)) return std::nullopt;
    watch.fired_at.reset();
  }
  if (!is_past(watch, *bpm)) {
    watch.past_since.reset();
    return std::nullopt;
  }
  if (!watch.past_since) watch.past_since = now;
  if (now - *watch.past_since < kAlertAfter) return std::nullopt;
  watch.past_since.reset();
  watch.fired_at = now;
  return AlertFired{watch.kind, *bpm};
}

std::optional<AlertFired> HeartRateAlerts::update(Millis now, std::optional<Bpm> bpm,
                                                  StreamState stream) {
  if (!stream.live || stream.contact == SensorContact::kOff) bpm.reset();
  // Both watches step before a result is picked, so each one's timers see every update.
  auto high = step(high_, now, bpm);
  auto low = step(low_, now, bpm);
  return high ? high : low;
}

bool LowBatteryRule::update(std::uint8_t level_percent) {
  if (fired_ || level_percent > kLowBatteryPercent) return false;
  fired_ = true;
  return true;
}

}  // namespace quellmora::insight
