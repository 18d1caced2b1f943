#pragma once
// Keeps a cancelled task from doing anything others can see.
//
// Cancelling a task takes effect at its next wait, and a task with a backlog may not wait for a
// long time. Each step of a task that others see (an event, a shared-state change) passes the
// task's gate; close() returns once no step is running and lets no later step through.
#include <memory>
#include <mutex>

namespace quellmora::async {

class StopGate {
 public:
  // Runs `step` unless the gate is closed; whether it ran. A step must not wait for anything
  // that waits for close(), nor close its own gate.
  template <class Step>
  bool pass(Step&& step) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    std::forward<Step>(step)();
    return true;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
};

using StopGatePtr = std::shared_ptr<StopGate>;

}  // namespace quellmora::async
