/*
 * Builds the signal on a channel with room for one message: try_send on a full channel fails,
 * leaving the earlier wake-up.
 */
#include "platform/async/signal.hpp"

#include <asio/use_awaitable.hpp>

namespace quellmora::async {

Signal::Signal(Executor executor) : channel_(std::move(executor), 1) {}

void Signal::notify() {
  channel_.try_send(asio::error_code{}, true);
}

Task<void> Signal::wait() {
  co_await channel_.async_receive(asio::use_awaitable);
}

}  // namespace quellmora::async
