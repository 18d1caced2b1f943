/*
 * Turns a series of samples into time-weighted figures. How long a rate lasted is known only
 * afterwards, so the newest one is held and booked when the next sample, a stale signal or a query
 * supplies its end. The first two book into the running totals, a query into a copy. Minimum and
 * maximum come straight from the samples.
 */
#include "insight/session_stats.hpp"

#include <algorithm>

namespace quellmora::insight {

SessionStats::SessionStats(Millis began, ZoneTable zones, std::optional<Body> body)
    : began_(began), zones_(zones), body_(body) {}

void SessionStats::add_held(Totals& totals, Millis until) const {
  if (!held_) return;
  // A rate of 120 held from 10 s to 17 s books 5 s and 600000 bpm-milliseconds; an `until` before
  // the sample books zero, not a negative time.
  const Millis span = std::clamp(until - held_->since, Millis{0}, kLongestHold);
  totals.measured += span;
  totals.bpm_millis += static_cast<double>(held_->bpm) * span.count();
  totals.time_in_zone[zones_.zone_of(held_->bpm)] += span;
  if (body_) {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(span).count();
    totals.estimate_kcal += keytel_kcal_per_minute(*body_, held_->bpm) * minutes;
  }
}

void SessionStats::add(const StatsSample& sample) {
  add_held(totals_, sample.at);
  // Cleared before contact is judged, so a sample without contact still ends the previous rate but
  // leaves none held.
  held_.reset();
  const bool counts = sample.contact != SensorContact::kOff;
  if (sample.energy_kj) sensor_energy_.take(*sample.energy_kj, counts);
  if (!counts) return;
  held_ = Held{sample.at, sample.bpm};
  minimum_ = std::min(minimum_.value_or(sample.bpm), sample.bpm);
  maximum_ = std::max(maximum_.value_or(sample.bpm), sample.bpm);
}

void SessionStats::went_stale(Millis at) {
  add_held(totals_, at);
  held_.reset();
}

SessionFigures SessionStats::figures(Millis now) const {
  // Works on a copy, so repeated queries never book the held rate twice.
  Totals totals = totals_;
  add_held(totals, now);
  SessionFigures figures;
  figures.duration = std::max(Millis{0}, now - began_);
  figures.measured = totals.measured;
  figures.minimum = minimum_;
  figures.maximum = maximum_;
  if (totals.measured > Millis{0})
    figures.average = totals.bpm_millis / static_cast<double>(totals.measured.count());
  figures.time_in_zone = totals.time_in_zone;
  if (sensor_energy_.seen()) {
    figures.energy_source = EnergySource::kSensor;
    figures.energy_kcal = sensor_energy_.kcal();
  } else if (body_) {
    figures.energy_source = EnergySource::kEstimate;
    figures.energy_kcal = totals.estimate_kcal;
  }
  return figures;
}

}  // namespace quellmora::insight
