#pragma once
// Whether the running task has been asked to stop.
#include <asio/cancellation_type.hpp>
#include <asio/this_coro.hpp>

#include "platform/async/runtime.hpp"

namespace quellmora::ble {

// A wait on several sources can end normally at the moment its task is cancelled, when a value
// arrived just as the cancellation did. Asking after each wait keeps a cancelled task from
// handling what came after the cancellation.
inline async::Task<bool> cancellation_requested() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace quellmora::ble
