#pragma once
// Sleeps, interval tickers and time limits for tasks on the run time.
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/async/task.hpp"
#include "platform/result.hpp"

namespace quellmora::async {

using Clock = std::chrono::steady_clock;

inline Task<void> sleep_for(Clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// Fires at a fixed period; the first tick is due at once. A tick missed while the owner was
// busy is taken late, and the next one follows a full period after it.
class Ticker {
 public:
  Ticker(Executor executor, Clock::duration period)
      : timer_(std::move(executor)), period_(period), next_(Clock::now()) {}

  bool try_take() {
    auto now = Clock::now();
    if (now < next_) return false;
    next_ += period_;
    if (next_ <= now) next_ = now + period_;
    return true;
  }

  Task<void> wait() {
    timer_.expires_at(next_);
    co_await timer_.async_wait(asio::use_awaitable);
  }

 private:
  asio::steady_timer timer_;
  Clock::duration period_;
  Clock::time_point next_;
};

// "timed out after 200 ms", with what timed out in front when given.
inline std::string time_limit_text(Clock::duration limit, std::string_view what = {}) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  std::string text = "timed out after " + std::to_string(ms) + " ms";
  return what.empty() ? text : std::string(what) + " " + text;
}

// Runs `operation` with a time limit; when the limit passes first the operation is cancelled and
// the result is a failure that says so.
template <class T>
Task<Result<T>> with_time_limit(Task<Result<T>> operation, Clock::duration limit,
                                std::string what = {}) {
  using namespace asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(operation) || sleep_for(limit));
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return failure(time_limit_text(limit, what));
}

}  // namespace quellmora::async
