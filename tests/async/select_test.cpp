/*
 * Checks that Select takes one value per pass, serves ready sources fairly, and ends its wait on a
 * value or a cancellation without losing anything. ThreeQueues supplies three queues as sources on
 * one io_context, and its run drives a single coroutine to its end on the calling thread. The
 * cancellation tests step or run that context themselves, so that they control when the
 * cancellation comes. Queue sizes afterwards show whether a value was taken.
 */
#include "platform/async/select.hpp"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <map>
#include <set>
#include <system_error>

#include "platform/async/queue.hpp"
#include "platform/async/timing.hpp"

using namespace quellmora::async;
using namespace std::chrono_literals;

namespace {

// kA to kC follow the queue indexes shifted by one, because 0 stands for a pass that found
// nothing.
enum class Took { kNothing, kA, kB, kC };

// Three queues as sources; a pass takes one value from one of them.
struct ThreeQueues {
  // Declared before the queues, which are built from its executor and are destroyed before it.
  asio::io_context io;
  std::array<QueuePtr<int>, 3> queues{std::make_shared<Queue<int>>(io.get_executor()),
                                      std::make_shared<Queue<int>>(io.get_executor()),
                                      std::make_shared<Queue<int>>(io.get_executor())};

  // The first function takes without waiting, the second waits without taking. Both hold `this`,
  // so the ThreeQueues must outlive any Select made from it.
  Source<Took> source(int i) {
    return {[this, i]() -> Task<Took> {
              co_return queues[i]->try_take().value ? Took(i + 1) : Took::kNothing;
            },
            [this, i] { return queues[i]->wait(); }};
  }
  Select<Took, 3> select() { return Select<Took, 3>(std::array{source(0), source(1), source(2)}); }

  template <class T>
  T run(Task<T> task) {
    auto result = asio::co_spawn(io, std::move(task), asio::use_future);
    // A run that ends for lack of work leaves the context stopped; without the restart, the next
    // call's run would return at once and get() would block.
    io.restart();
    io.run();
    return result.get();
  }
};

}  // namespace

TEST(Select, APassTakesOneValueFromAReadySource) {
  struct Case {
    std::array<int, 3> queued;
    std::set<Took> may_take;
  };
  const Case cases[] = {
      {{0, 0, 0}, {Took::kNothing}},
      {{0, 2, 0}, {Took::kB}},
      {{1, 0, 1}, {Took::kA, Took::kC}},
      {{1, 1, 1}, {Took::kA, Took::kB, Took::kC}},
  };
  // For {1, 0, 1} the total is 2: either A or C may be taken, and one value must be left over.
  for (const auto& c : cases) {
    ThreeQueues sources;
    int total = 0;
    for (int i = 0; i < 3; ++i) {
      for (int n = 0; n < c.queued[i]; ++n) sources.queues[i]->push(n);
      total += c.queued[i];
    }
    auto select = sources.select();
    Took took = sources.run(select.take());
    EXPECT_TRUE(c.may_take.contains(took)) << "took source " << int(took);
    std::size_t left = 0;
    for (auto& queue : sources.queues) left += queue->size();
    EXPECT_EQ(left, std::size_t(total - (took == Took::kNothing ? 0 : 1)));
  }
}

TEST(Select, NoReadySourceStarvesAnother) {
  // Two sources with a backlog each: both are served while both stay ready.
  ThreeQueues sources;
  for (int n = 0; n < 300; ++n) {
    sources.queues[0]->push(n);
    sources.queues[2]->push(n);
  }
  auto select = sources.select();
  std::map<Took, int> taken;
  // 300 passes cannot empty either queue of 300, so both stay ready throughout and no pass may
  // come back with nothing.
  for (int pass = 0; pass < 300; ++pass) ++taken[sources.run(select.take())];
  EXPECT_EQ(taken[Took::kNothing], 0);
  // An even share would be 150; 50 leaves the order of choice open and still catches a source that
  // is passed over.
  EXPECT_GE(taken[Took::kA], 50);
  EXPECT_GE(taken[Took::kC], 50);
}

TEST(Select, WaitEndsWhenAnySourceMayHaveSomething) {
  for (int ready = 0; ready < 3; ++ready) {
    ThreeQueues sources;
    auto select = sources.select();
    // Posted rather than called, so the push happens inside run(), on the thread that also runs
    // the wait.
    asio::post(sources.io, [&] { sources.queues[ready]->push(7); });
    auto woke = [&]() -> Task<bool> {
      using namespace asio::experimental::awaitable_operators;
      // Index 0 means the select's wait ended first, and its own bool must be true as well. The 5
      // s only bound a failing run.
      auto which = co_await (select.wait() || sleep_for(5s));
      co_return which.index() == 0 && std::get<0>(which);
    };
    EXPECT_TRUE(sources.run(woke())) << "source " << ready;
  }
}

TEST(Select, ACancelledWaitNeverReportsAValue) {
  // A value and the cancellation race: whichever step of the wait the cancellation meets, the
  // wait ends by the cancellation (as an abort, or as a normal end that reports it), never as a
  // reported value; the value stays for whoever takes next.
  for (int steps = 0; steps < 12; ++steps) {
    ThreeQueues sources;
    auto select = sources.select();
    asio::cancellation_signal cancel;
    auto result = asio::co_spawn(sources.io, select.wait(),
                                 asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    sources.io.run_one();  // the wait is waiting
    sources.queues[1]->push(7);
    // Each round lets one more handler run between the push and the cancellation, so the
    // cancellation meets the wait one step later; with 0 it follows the push directly.
    for (int i = 0; i < steps; ++i) sources.io.run_one();
    // Further rounds would run even more steps first and also find the wait finished, so the loop
    // stops here.
    if (result.wait_for(0s) == std::future_status::ready) break;  // it ended before the cancel
    cancel.emit(asio::cancellation_type::terminal);
    // Runs what is left so that the result is ready before get() is called.
    sources.io.run();
    try {
      EXPECT_FALSE(result.get()) << steps << " steps before the cancellation";
    } catch (const std::system_error& aborted) {
      EXPECT_EQ(aborted.code(), asio::error::operation_aborted);
    }
    // Waiting takes nothing, so the pushed value is still queued whichever way the wait ended.
    EXPECT_EQ(sources.queues[1]->size(), 1u);
  }
}

TEST(Select, CancelledWaitWithNothingArrivingEndsTheTask) {
  ThreeQueues sources;
  auto select = sources.select();
  asio::cancellation_signal cancel;
  auto result = asio::co_spawn(sources.io, select.wait(),
                               asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
  // Posted after the spawn, so the cancellation is delivered from inside run() and not before the
  // task exists.
  asio::post(sources.io, [&] { cancel.emit(asio::cancellation_type::terminal); });
  sources.io.run();
  // With no value in play only an exception passes, unlike the race above, where a false result is
  // accepted too.
  EXPECT_ANY_THROW(result.get());
}

TEST(Select, WaitUntilCancelledEndsOnlyByCancellation) {
  asio::io_context io;
  auto which = [&]() -> Task<std::size_t> {
    using namespace asio::experimental::awaitable_operators;
    // The timer has to win, giving index 1. The operator then cancels the other side and waits for
    // it, so this line also needs wait_until_cancelled to end when cancelled.
    co_return (co_await (wait_until_cancelled() || sleep_for(20ms))).index();
  };
  auto result = asio::co_spawn(io, which(), asio::use_future);
  io.run();
  EXPECT_EQ(result.get(), 1u);
}
