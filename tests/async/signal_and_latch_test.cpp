/*
 * Shows the difference between a Signal, whose pending notification is used up by one wait, and a
 * Latch, which lets every wait through once opened. The helper woken turns a series of waits into
 * a list of booleans that the case tables can state directly. The last test wakes a coroutine on a
 * thread pool from a separate thread.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <thread>

#include "platform/async/latch.hpp"
#include "platform/async/signal.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/async/timing.hpp"

using namespace quellmora::async;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// Whether each of `waits` waits, one after another, ends before a short timeout.
template <class Waitable>
std::vector<bool> woken(asio::io_context& io, Waitable& waitable, int waits) {
  auto task = [&]() -> Task<std::vector<bool>> {
    std::vector<bool> ended;
    for (int i = 0; i < waits; ++i) {
      // Whichever side loses is cancelled before the next round, so a timed-out wait does not
      // linger and take a later wake-up.
      auto which = co_await (waitable.wait() || sleep_for(20ms));
      ended.push_back(which.index() == 0);
    }
    co_return ended;
  };
  auto result = asio::co_spawn(io, task(), asio::use_future);
  // Run once per call without a restart, which is why each case builds its own io_context.
  io.run();
  return result.get();
}

}  // namespace

TEST(Signal, NotificationsBeforeAWaitWakeItOnce) {
  struct Case {
    int notifications;
    std::vector<bool> woken;
  };
  // Five notifications give the same result as one: they are not counted, so the second wait times
  // out.
  const Case cases[] = {{0, {false, false}}, {1, {true, false}}, {5, {true, false}}};
  for (const auto& c : cases) {
    asio::io_context io;
    Signal signal(io.get_executor());
    for (int i = 0; i < c.notifications; ++i) signal.notify();
    EXPECT_EQ(woken(io, signal, 2), c.woken) << c.notifications << " notifications";
  }
}

TEST(Latch, StaysOpenOnceOpened) {
  struct Case {
    bool opened;
    std::vector<bool> woken;
  };
  const Case cases[] = {{false, {false, false}}, {true, {true, true}}};
  for (const auto& c : cases) {
    asio::io_context io;
    Latch latch(io.get_executor());
    if (c.opened) latch.open();
    EXPECT_EQ(woken(io, latch, 2), c.woken) << "opened: " << c.opened;
  }
}

TEST(SignalAndLatch, WakeATaskWaitingOnAnotherThread) {
  ThreadPool pool(2);
  auto signal = std::make_shared<Signal>(pool.executor());
  auto latch = std::make_shared<Latch>(pool.executor());
  auto waiter = [=]() -> Task<void> {
    co_await signal->wait();
    co_await latch->wait();
  };
  auto done = asio::co_spawn(asio::make_strand(pool.executor()), waiter(), asio::use_future);
  // Both calls may come before or after the waiter reaches its waits; the test passes only if an
  // early one is kept for it.
  std::thread opener([&] {
    signal->notify();
    latch->open();
  });
  opener.join();
  // A bounded wait, so a lost wake-up shows as a timeout instead of a get() that blocks for good.
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}
