#include "platform/async/latch.hpp"

namespace quellmora::async {

void Latch::open() {
  open_ = true;
  signal_.notify();
}

Task<void> Latch::wait() {
  // The flag is set before the notification, so an opening between the check and the wait
  // leaves its wake-up in the signal.
  while (!open_) co_await signal_.wait();
}

}  // namespace quellmora::async
