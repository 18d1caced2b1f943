#pragma once
// An ordered hand-over whose values of some kinds are paced: a kind's values go `burst` at once,
// then one per `pace`. One that comes sooner waits for its turn, and while it waits the newest of
// its kind replaces it. Values of kind 0 are never replaced nor held back, and take everything
// before them along; nothing is replaced across one of them, so the order of what is kept holds.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace quellmora::app {

template <class T>
class CoalescingQueue {
 public:
  using Clock = std::chrono::steady_clock;
  // Past this many waiting values, a value replaces its kind's waiting one whatever the rate.
  static constexpr std::size_t kWaitingLimit = 1024;

  struct Taken {
    std::vector<T> values;
    std::optional<Clock::time_point> next;  // when the rest falls due, if anything waits
  };

  CoalescingQueue(Clock::duration pace, double burst) : pace_(pace), burst_(burst) {}

  // Appends or replaces. Returns the time by which the consumer must run take_due when no run
  // already asked for comes soon enough; the consumer then runs at that time.
  std::optional<Clock::time_point> push(T value, int kind, Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mutex_);
    auto due = now;
    if (kind == 0) {
      for (auto& entry : waiting_) entry.due = std::min(entry.due, now);
    } else {
      auto& budget = budgets_.try_emplace(kind, Budget{burst_, now}).first->second;
      budget.refill(now, pace_, burst_);
      auto* same = waiting_of(kind);
      if (same && (budget.tokens < 1 || waiting_.size() >= kWaitingLimit)) {
        same->value = std::move(value);
        return std::nullopt;
      }
      // Without a token the value waits until one has come; the debt keeps the pace.
      if (budget.tokens < 1)
        due = now + std::chrono::duration_cast<Clock::duration>((1 - budget.tokens) * pace_);
      budget.tokens -= 1;
    }
    waiting_.push_back({kind, std::move(value), due});
    return ask_for_run();
  }

  // The values due at `now`, oldest first; a value that is not due holds back those behind it.
  Taken take_due(Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mutex_);
    Taken taken;
    while (!waiting_.empty() && waiting_.front().due <= now) {
      taken.values.push_back(std::move(waiting_.front().value));
      waiting_.pop_front();
    }
    asked_.reset();
    taken.next = ask_for_run();
    return taken;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

 private:
  struct Entry {
    int kind;
    T value;
    Clock::time_point due;
  };
  // A token bucket: `burst` values at once, then one per pace.
  struct Budget {
    double tokens;
    Clock::time_point refilled;
    void refill(Clock::time_point now, Clock::duration pace, double burst) {
      tokens = std::min(burst, tokens + std::chrono::duration<double>(now - refilled) /
                                            std::chrono::duration<double>(pace));
      refilled = now;
    }
  };

  // The waiting value of `kind` after the last value of kind 0, if any.
  Entry* waiting_of(int kind) {
    for (auto it = waiting_.rbegin(); it != waiting_.rend() && it->kind != 0; ++it) {
      if (it->kind == kind) return &*it;
    }
    return nullptr;
  }

  // The first waiting value's time, when no run is asked for by then.
  std::optional<Clock::time_point> ask_for_run() {
    if (waiting_.empty()) return std::nullopt;
    auto due = waiting_.front().due;
    if (asked_ && *asked_ <= due) return std::nullopt;
    asked_ = due;
    return due;
  }

  mutable std::mutex mutex_;
  Clock::duration pace_;
  double burst_;
  std::deque<Entry> waiting_;
  std::map<int, Budget> budgets_;
  std::optional<Clock::time_point> asked_;  // the soonest run already asked for
};

}  // namespace quellmora::app
