/*
 * Simulates a clock with a list of sleepers that are woken by hand. sleep_until enrols a sleeper
 * and waits on its timer; advance() takes the due ones off one by one, sets the clock to each
 * one's time and runs the io_context until idle. The mutex guards clock, counter and list, and is
 * released while the context runs, since resumed tasks lock it again.
 */
#include "platform/async/virtual_time.hpp"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <system_error>

namespace quellmora::async {

// A sleeper waits on a timer that never expires by itself: waking it cancels that wait, and the
// flag tells the wake-up from the cancellation of its task.
struct VirtualTime::Sleeper {
  Sleeper(TimePoint when, std::uint64_t number, const Executor& executor)
      : due(when), order(number), timer(executor, TimePoint::max()) {}
  TimePoint due;
  std::uint64_t order;
  asio::steady_timer timer;
  bool woken = false;
};

// A virtual clock starts at an arbitrary fixed point, the same in every run.
VirtualTime::VirtualTime(asio::io_context& context)
    : context_(context), now_(TimePoint(std::chrono::hours(1))) {}

TimeSource::TimePoint VirtualTime::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

Task<void> VirtualTime::sleep_until(TimePoint when) {
  if (when <= now()) co_return;
  auto sleeper = enrol(when, co_await asio::this_coro::executor);
  // Takes the sleeper off the list on every way out, including cancellation; after take_due there
  // is nothing left to erase.
  struct Leave {
    VirtualTime* time;
    SleeperPtr sleeper;
    ~Leave() { time->leave(sleeper); }
  } leave{this, sleeper};
  try {
    co_await sleeper->timer.async_wait(asio::use_awaitable);
  } catch (const std::system_error&) {
    if (!sleeper->woken) throw;
  }
}

VirtualTime::SleeperPtr VirtualTime::enrol(TimePoint when, const Executor& executor) {
  std::lock_guard lock(mutex_);
  auto sleeper = std::make_shared<Sleeper>(when, enrolled_++, executor);
  sleepers_.push_back(sleeper);
  return sleeper;
}

void VirtualTime::leave(const SleeperPtr& sleeper) {
  std::lock_guard lock(mutex_);
  std::erase(sleepers_, sleeper);
}

VirtualTime::SleeperPtr VirtualTime::take_due(TimePoint limit) {
  std::lock_guard lock(mutex_);
  auto earliest = std::ranges::min_element(sleepers_, [](const auto& a, const auto& b) {
    // Equal due times fall back to the enrolment number, so the wake-up order is the same in every
    // run.
    return std::pair(a->due, a->order) < std::pair(b->due, b->order);
  });
  if (earliest == sleepers_.end() || (*earliest)->due > limit) return nullptr;
  SleeperPtr sleeper = *earliest;
  sleepers_.erase(earliest);
  now_ = std::max(now_, sleeper->due);
  return sleeper;
}

void VirtualTime::advance(Duration duration) {
  settle();
  const TimePoint end = now() + duration;
  while (auto sleeper = take_due(end)) {
    // Set before the context runs again, or the sleeper would take its wake-up for a cancellation
    // and throw.
    sleeper->woken = true;
    sleeper->timer.cancel();
    // Lets the woken task sleep again within this advance: a task looping on 3 s sleeps wakes at
    // 3, 6 and 9 s of a 10 s advance.
    settle();
  }
  {
    std::lock_guard lock(mutex_);
    now_ = end;
  }
  settle();
}

void VirtualTime::settle() {
  for (;;) {
    // A context that ran out of work counts as stopped, and poll() would then run nothing until
    // restarted.
    context_.restart();
    if (context_.poll() == 0) return;
  }
}

std::size_t VirtualTime::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

}  // namespace quellmora::async
