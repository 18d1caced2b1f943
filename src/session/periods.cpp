/*
 * Tracks the current period from link events and returns the changes each call causes, an end
 * before the beginning that follows it. There is no timer here: a long loss ends only when tick()
 * or live() is called, so the caller has to wake at next_deadline().
 */
#include "session/periods.hpp"

namespace quellmora::session {

PeriodChanges Periods::live(const std::string& sensor_id, TimePoint now) {
  PeriodChanges changes = tick(now);  // a loss that ran long ends its session first
  if (current_ && current_->sensor_id == sensor_id) {
    current_->lost_since.reset();
    return changes;
  }
  // Another sensor at 10:01 after a loss at 10:00 ends the old period at 10:00 and begins the new
  // one at 10:01.
  if (current_) end(changes, current_->lost_since.value_or(now));
  begin(changes, sensor_id, now);
  return changes;
}

PeriodChanges Periods::lost(TimePoint now, bool by_hand) {
  PeriodChanges changes;
  if (!current_) return changes;
  if (by_hand) {
    end(changes, now);
  } else if (!current_->lost_since) {
    // Repeated reports keep the first time, so they don't extend the allowance.
    current_->lost_since = now;
  }
  return changes;
}

PeriodChanges Periods::tick(TimePoint now) {
  PeriodChanges changes;
  // Inclusive, so a tick exactly at next_deadline() ends the period.
  if (current_ && current_->lost_since && now - *current_->lost_since >= kShortLoss)
    end(changes, *current_->lost_since);
  return changes;
}

PeriodChanges Periods::restart(TimePoint now) {
  PeriodChanges changes;
  if (!current_) return changes;
  // Copied first, because end() clears current_.
  std::string sensor = current_->sensor_id;
  bool linked = !current_->lost_since;
  end(changes, current_->lost_since.value_or(now));
  if (linked) begin(changes, sensor, now);
  return changes;
}

std::optional<TimePoint> Periods::next_deadline() const {
  if (!current_ || !current_->lost_since) return std::nullopt;
  return *current_->lost_since + kShortLoss;
}

void Periods::end(PeriodChanges& changes, TimePoint at) {
  changes.push_back({PeriodChange::Kind::kEnded, *current_, at});
  current_.reset();
}

void Periods::begin(PeriodChanges& changes, const std::string& sensor_id, TimePoint now) {
  current_ = Period{++count_, sensor_id, now, std::nullopt};
  changes.push_back({PeriodChange::Kind::kBegan, *current_, now});
}

}  // namespace quellmora::session
