/*
 * Checks the queue, ticker, time limit and task handle against real threads and real timers. The
 * queue tests push from one thread while a coroutine on a pool strand takes or waits, and join the
 * two through a future before checking. The timing tests spawn onto a local io_context and run it
 * until no work is left. Time checks use lower bounds or generous limits, since a loaded machine
 * may run late.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <thread>

#include "platform/async/queue.hpp"
#include "platform/async/task_handle.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/async/timing.hpp"

using namespace quellmora;
using namespace quellmora::async;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

// Takes every value of a queue until it ends, waiting between takes.
Task<std::vector<int>> drain(QueuePtr<int> queue) {
  std::vector<int> values;
  for (;;) {
    // The value is looked at before the end flag, so a pass that brings a value always loops again
    // before the end can stop it. A push between this take and the wait below must still end that
    // wait, or the loop would hang.
    auto taken = queue->try_take();
    if (taken.value) {
      values.push_back(*taken.value);
      continue;
    }
    if (taken.ended) co_return values;
    co_await queue->wait();
  }
}

}  // namespace

TEST(Queue, DeliversEveryValueFromAnotherThreadInOrderThenEnds) {
  ThreadPool pool(2);
  auto queue = std::make_shared<Queue<int>>(pool.executor());
  auto result = asio::co_spawn(asio::make_strand(pool.executor()), drain(queue), asio::use_future);
  // Single values and batches, interleaved, keep one order.
  std::thread producer([&] {
    // i moves on inside the body: 0 goes alone, 1 to 7 and 8 to 14 as batches, 15 alone again. The
    // std::min cuts the last batch at 10000.
    for (int i = 0; i < 10000;) {
      if (i % 3 == 0) {
        queue->push(i++);
        continue;
      }
      std::vector<int> batch;
      for (int end = std::min(i + 7, 10000); i < end; ++i) batch.push_back(i);
      queue->push_all(std::move(batch));
    }
    queue->close();
    queue->push_all({10000});  // after the end: ignored
  });
  producer.join();
  auto values = result.get();
  ASSERT_EQ(values.size(), 10000u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(values[i], i);
}

TEST(Queue, CancelledWaitLosesNoValue) {
  // A value pushed while a wait races a timer must still be there for the next take.
  ThreadPool pool(2);
  auto queue = std::make_shared<Queue<int>>(pool.executor());
  // The coroutine reads queue through this closure, so task has to stay alive until done.get()
  // returns.
  auto task = [queue]() -> Task<int> {
    int woken_by_timer = 0;
    for (int round = 0; round < 200; ++round) {
      auto which = co_await (queue->wait() || sleep_for(std::chrono::microseconds(50)));
      if (which.index() == 1) ++woken_by_timer;
    }
    co_return woken_by_timer;
  };
  // Waits on several sources run on one strand, as every task of the app does.
  auto done = asio::co_spawn(asio::make_strand(pool.executor()), task(), asio::use_future);
  // Pushes come at least 20 µs apart against a 50 µs timer, so over the rounds either side of the
  // race can win.
  for (int i = 0; i < 200; ++i) {
    queue->push(i);
    std::this_thread::sleep_for(20us);
  }
  // The task must be over before counting. It only waited and never took, so all 200 values have
  // to be left.
  done.get();
  int taken = 0;
  while (queue->try_take().value) ++taken;
  EXPECT_EQ(taken, 200);
}

TEST(Ticker, FirstTickIsDueAtOnceThenOnePeriodLater) {
  asio::io_context io;
  Ticker ticker(io.get_executor(), 50ms);
  EXPECT_TRUE(ticker.try_take());
  EXPECT_FALSE(ticker.try_take());
  auto start = Clock::now();
  asio::co_spawn(io, ticker.wait(), asio::detached);
  io.run();
  // The bound is 5 ms under the period because start is read after the first tick was taken, when
  // part of the period may have passed.
  EXPECT_GE(Clock::now() - start, 45ms);
  EXPECT_TRUE(ticker.try_take());
}

TEST(TimeLimit, ReportsTheLimitWhenTheOperationIsSlower) {
  asio::io_context io;
  auto slow = []() -> Task<Result<int>> {
    co_await sleep_for(1s);
    co_return 1;
  };
  auto fast = []() -> Task<Result<int>> { co_return 7; };
  // The same slow operation runs with and without a name, since the name becomes the start of the
  // error text.
  auto late = asio::co_spawn(io, with_time_limit(slow(), 20ms), asio::use_future);
  auto named = asio::co_spawn(io, with_time_limit(slow(), 20ms, "discovery"), asio::use_future);
  auto quick = asio::co_spawn(io, with_time_limit(fast(), 1s), asio::use_future);
  io.run();
  auto late_result = late.get();
  ASSERT_FALSE(late_result.has_value());
  EXPECT_EQ(late_result.error(), "timed out after 20 ms");
  EXPECT_EQ(named.get().error(), "discovery timed out after 20 ms");
  EXPECT_EQ(quick.get(), 7);
}

TEST(TaskHandle, CancelReturnsAtOnceAndStopsTheTaskAtItsNextWait) {
  ThreadPool pool(2);
  std::atomic<int> passes{0};
  std::atomic<bool> finished{false};
  auto handle = TaskHandle::spawn(pool.executor(), [&]() -> Task<void> {
    // The loop has no exit of its own, so the destructor runs only when the coroutine is unwound
    // or destroyed; the flag then shows that the task is really gone.
    struct Mark {
      std::atomic<bool>& flag;
      ~Mark() { flag = true; }
    } mark{finished};
    for (;;) {
      ++passes;
      co_await sleep_for(1ms);
    }
  });
  while (passes < 3) std::this_thread::sleep_for(1ms);
  handle.cancel();
  // Gives the task about a second to end, so a task that ignores the cancellation fails the test
  // instead of hanging it.
  for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(finished);
  int after = passes;
  // Twenty times the task's own pause: a task still running would have raised passes by now.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(passes, after);
}
