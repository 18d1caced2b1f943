#pragma once
// An ordered hand-over whose values of some kinds may be coalesced: when values of one kind come
// faster than a consumer can show them (more than `burst` at once, then more than one per
// `pace`), the newest replaces the one of its kind that still waits. Values of kind 0 are never
// replaced, and no value is replaced across one of them, so the order of what is kept holds.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace quellmora::app {

template <class T>
class CoalescingQueue {
 public:
  using Clock = std::chrono::steady_clock;
  // Past this many waiting values, a value replaces its kind's waiting one whatever the rate.
  static constexpr std::size_t kWaitingLimit = 1024;

  CoalescingQueue(Clock::duration pace, double burst) : pace_(pace), burst_(burst) {}

  // Appends or replaces; true when the queue was empty, so the consumer must be woken.
  bool push(T value, int kind, Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mutex_);
    bool was_empty = waiting_.empty();
    if (kind != 0) {
      auto& budget = budgets_.try_emplace(kind, Budget{burst_, now}).first->second;
      budget.refill(now, pace_, burst_);
      auto* same = waiting_of(kind);
      if (same && (budget.tokens < 1 || waiting_.size() >= kWaitingLimit)) {
        *same = std::move(value);
        return was_empty;
      }
      if (budget.tokens >= 1) budget.tokens -= 1;
    }
    waiting_.push_back({kind, std::move(value)});
    return was_empty;
  }

  std::vector<T> take_all() {
    std::lock_guard lock(mutex_);
    std::vector<T> taken;
    taken.reserve(waiting_.size());
    for (auto& entry : waiting_) taken.push_back(std::move(entry.value));
    waiting_.clear();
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
  T* waiting_of(int kind) {
    for (auto it = waiting_.rbegin(); it != waiting_.rend() && it->kind != 0; ++it) {
      if (it->kind == kind) return &it->value;
    }
    return nullptr;
  }

  mutable std::mutex mutex_;
  Clock::duration pace_;
  double burst_;
  std::deque<Entry> waiting_;
  std::map<int, Budget> budgets_;
};

}  // namespace quellmora::app
