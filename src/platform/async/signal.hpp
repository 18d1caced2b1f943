#pragma once
// A change signal from any thread to one waiting task. Notifications that come before the wait,
// one or many, wake it once: the task looks at the state that changed, not at each change.
#include <asio/experimental/concurrent_channel.hpp>

#include "platform/async/task.hpp"

namespace quellmora::async {

class Signal {
 public:
  explicit Signal(Executor executor);

  void notify();

  // Completes at once when notified since the last wait completed, else at the next notify.
  Task<void> wait();

 private:
  // Holds at most one pending wake-up; further notifications fold into it.
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

}  // namespace quellmora::async
