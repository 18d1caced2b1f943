#pragma once
// A clock for tests: time stands still until the test advances it, and the io_context that the
// sleepers run on is driven by the test's own thread.
#include <asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/async/time_source.hpp"

namespace quellmora::async {

class VirtualTime : public TimeSource {
 public:
  // `context` is the one the tasks under test run on; only the test's thread runs it.
  explicit VirtualTime(asio::io_context& context);

  TimePoint now() const override;
  Task<void> sleep_until(TimePoint when) override;

  // Moves time on by `duration`: each sleeper due by then wakes at its own time, earliest first
  // (in the order they fell asleep when due together), and the io_context runs until nothing is
  // ready before the next one wakes. Sleepers that fall asleep meanwhile count too.
  void advance(Duration duration);
  // Runs whatever is ready on the io_context, and what that makes ready, until nothing is.
  void settle();

  std::size_t sleepers() const;

 private:
  struct Sleeper;
  using SleeperPtr = std::shared_ptr<Sleeper>;

  SleeperPtr enrol(TimePoint when, const Executor& executor);
  void leave(const SleeperPtr& sleeper);
  // The earliest sleeper due by `limit`, taken off the list, with the clock moved to its time.
  SleeperPtr take_due(TimePoint limit);

  asio::io_context& context_;
  mutable std::mutex mutex_;
  TimePoint now_;
  std::uint64_t enrolled_ = 0;
  std::vector<SleeperPtr> sleepers_;
};

using VirtualTimePtr = std::shared_ptr<VirtualTime>;

}  // namespace quellmora::async
