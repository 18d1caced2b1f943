#pragma once
// Where one session in the user's sense (what the figures cover and a recording holds) begins and
// ends. It begins when a sensor goes live and survives short losses of the same sensor; a longer
// loss ends it at the moment of the loss, a disconnect by hand ends it at once, another sensor
// going live begins a new one, and the user can begin a new one by hand.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/texts.hpp"

namespace quellmora::session {

using TimePoint = async::TimeSource::TimePoint;

// A loss of the link shorter than this keeps the session going.
inline constexpr Duration kShortLoss = std::chrono::minutes(2);

struct Period {
  std::uint64_t number = 0;  // 1 for the first of the run, then counting up
  std::string sensor_id;
  TimePoint began{};
  // Since when the link is lost, while it is.
  std::optional<TimePoint> lost_since;
  bool operator==(const Period&) const = default;
};

struct PeriodChange {
  enum class Kind { kBegan, kEnded };
  Kind kind;
  Period period;
  TimePoint at{};  // when it began or ended
  bool operator==(const PeriodChange&) const = default;
};

using PeriodChanges = std::vector<PeriodChange>;

class Periods {
 public:
  // The link to `sensor_id` is live.
  PeriodChanges live(const std::string& sensor_id, TimePoint now);
  // The link ended; `by_hand`: the user disconnected.
  PeriodChanges lost(TimePoint now, bool by_hand);
  // Time passes: a loss that has lasted kShortLoss ends the session, dated at the loss.
  PeriodChanges tick(TimePoint now);
  // The user asks for a new session: the current one ends, and a new one begins while live.
  PeriodChanges restart(TimePoint now);

  const std::optional<Period>& current() const { return current_; }
  // When tick() next has something to do, if ever.
  std::optional<TimePoint> next_deadline() const;

 private:
  void end(PeriodChanges& changes, TimePoint at);
  void begin(PeriodChanges& changes, const std::string& sensor_id, TimePoint now);

  std::optional<Period> current_;
  std::uint64_t count_ = 0;
};

}  // namespace quellmora::session
