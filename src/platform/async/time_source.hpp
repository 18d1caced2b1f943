#pragma once
// The run time's clock as an object: now() and sleeps. The app uses the steady clock; tests pass a
// clock that moves only when they move it, so minutes of waiting take no time.
#include <chrono>
#include <memory>

#include "platform/async/task.hpp"

namespace quellmora::async {

class TimeSource {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;

  virtual ~TimeSource() = default;

  virtual TimePoint now() const = 0;
  // Completes once `when` has come, at once when it has passed. Like any wait of a task, it ends
  // with operation_aborted when the task is cancelled.
  virtual Task<void> sleep_until(TimePoint when) = 0;

  Task<void> sleep_for(Duration duration) { return sleep_until(now() + duration); }
};

using TimeSourcePtr = std::shared_ptr<TimeSource>;

// The steady clock, slept on with asio::steady_timer. One shared instance.
TimeSourcePtr real_time();

}  // namespace quellmora::async
