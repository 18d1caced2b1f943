/*
 * Picks random starting indexes and provides a wait without end.
 */
#include "platform/async/select.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quellmora::async {

// The range includes both ends: three sources give 0 to 2, and zero sources would wrap around.
Rotation::Rotation(unsigned sources) : engine_(std::random_device{}()), pick_(0, sources - 1) {}

unsigned Rotation::first() {
  return pick_(engine_);
}

Task<void> wait_until_cancelled() {
  asio::steady_timer never(co_await asio::this_coro::executor,
                           asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

}  // namespace quellmora::async
