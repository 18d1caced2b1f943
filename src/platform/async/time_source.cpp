/*
 * Implements the time source on the steady clock, behind one shared instance.
 */
#include "platform/async/time_source.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quellmora::async {
namespace {

class RealTime : public TimeSource {
 public:
  TimePoint now() const override { return Clock::now(); }

  Task<void> sleep_until(TimePoint when) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, when);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

TimeSourcePtr real_time() {
  // Initialised once, on the first call, even when several threads make it together.
  static const TimeSourcePtr instance = std::make_shared<RealTime>();
  return instance;
}

}  // namespace quellmora::async
