#pragma once
// What a scripted backend object does when one of its operations is called: how often it was
// called, whether it fails (and with which description), how long it takes, and whether it waits
// for the test to let it go on.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/async/latch.hpp"
#include "platform/async/timing.hpp"
#include "platform/result.hpp"

namespace quellmora::ble::memory {

// How one call goes.
struct ScriptedCall {
  std::optional<std::string> failure;  // the description to fail with, if any
  std::chrono::milliseconds delay{0};  // how long the operation takes before it completes
  async::LatchPtr gate;                // held until the test opens it
};

inline async::Task<Status> take_time(std::chrono::milliseconds delay) {
  co_await async::sleep_for(delay);
  co_return Status{};
}

// Waits out the call's delay, within `limit` when one is given, then reports its outcome.
inline async::Task<Status> play(ScriptedCall call,
                                std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  if (call.gate) {
    co_await call.gate->wait();
    // A latch wakes one waiter: each held call passes the opening on to the next.
    call.gate->open();
  }
  if (call.delay.count() > 0) {
    if (limit) {
      auto waited = co_await async::with_time_limit(take_time(call.delay), *limit);
      if (!waited) co_return waited;
    } else {
      co_await take_time(call.delay);
    }
  }
  if (call.failure) co_return failure(*call.failure);
  co_return Status{};
}

template <class Op>
class OperationScript {
 public:
  using Call = ScriptedCall;

  void fail(Op op, std::string description) {
    std::lock_guard lock(mutex_);
    failures_[op] = std::move(description);
  }
  void succeed(Op op) {
    std::lock_guard lock(mutex_);
    failures_.erase(op);
  }
  void delay(Op op, std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    delays_[op] = duration;
  }
  // Calls from now on wait until `gate` opens; an open gate lets them through at once.
  void hold(Op op, async::LatchPtr gate) {
    std::lock_guard lock(mutex_);
    gates_[op] = std::move(gate);
  }
  int calls(Op op) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(op);
    return found == counts_.end() ? 0 : found->second;
  }

  // Counts one call and tells how it should go.
  Call enter(Op op) {
    std::lock_guard lock(mutex_);
    ++counts_[op];
    Call call;
    if (auto found = failures_.find(op); found != failures_.end()) call.failure = found->second;
    if (auto found = delays_.find(op); found != delays_.end()) call.delay = found->second;
    if (auto found = gates_.find(op); found != gates_.end()) call.gate = found->second;
    return call;
  }

 private:
  mutable std::mutex mutex_;
  std::map<Op, std::string> failures_;
  std::map<Op, std::chrono::milliseconds> delays_;
  std::map<Op, async::LatchPtr> gates_;
  std::map<Op, int> counts_;
};

}  // namespace quellmora::ble::memory
