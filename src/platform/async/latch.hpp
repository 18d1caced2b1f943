#pragma once
// A one-shot latch: a task waits until another thread opens it, and stays open from then on.
#include <atomic>
#include <memory>

#include "platform/async/signal.hpp"

namespace quellmora::async {

class Latch {
 public:
  explicit Latch(Executor executor) : signal_(std::move(executor)) {}

  void open();

  // Completes once the latch is open, at once if it already is. One task waits at a time.
  Task<void> wait();

 private:
  std::atomic<bool> open_{false};
  Signal signal_;
};

using LatchPtr = std::shared_ptr<Latch>;

}  // namespace quellmora::async
