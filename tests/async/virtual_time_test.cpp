/*
 * Checks a clock that moves only when told to, plus the real steady clock. Each virtual test
 * spawns coroutines on an io_context and drives them by hand: settle() runs what is ready without
 * moving the time, and advance() moves it and wakes the sleepers that fall due on the way. Woken
 * tasks record the clock as they see it, so the expected values are exact. The last test sleeps
 * for real and can only check a lower bound.
 */
#include "platform/async/virtual_time.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <string>
#include <vector>

#include "platform/async/task_handle.hpp"

using namespace quellmora::async;
using namespace std::chrono_literals;

namespace {

struct VirtualClockRig {
  asio::io_context io;
  VirtualTime time{io};
  std::vector<std::string> woke;

  // A task that sleeps `duration`, then notes `name` and how far the clock had come.
  TaskHandle sleeper(std::string name, TimeSource::Duration duration) {
    // The coroutine works on the rig through `this`, so the rig must outlive its sleepers.
    return TaskHandle::spawn(io.get_executor(), [this, name, duration]() -> Task<void> {
      auto began = time.now();
      co_await time.sleep_for(duration);
      auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(time.now() - began);
      woke.push_back(name + "@" + std::to_string(slept.count()));
    });
  }
};

}  // namespace

TEST(VirtualTime, SleepersWakeOnlyWhenAdvancedEachAtItsOwnTimeInOrder) {
  VirtualClockRig rig;
  rig.sleeper("late", 3s);
  rig.sleeper("early", 1s);
  rig.sleeper("tie", 1s);
  // The spawned tasks must first run up to their sleep, or there would be no sleepers to count.
  rig.time.settle();
  EXPECT_EQ(rig.time.sleepers(), 3u);

  rig.time.advance(999ms);
  EXPECT_TRUE(rig.woke.empty());
  rig.time.advance(1ms);
  EXPECT_EQ(rig.woke, (std::vector<std::string>{"early@1000", "tie@1000"}));
  // The clock goes on to 6 s, yet "late" measures 3000 ms: a sleeper resumes with the clock at its
  // own wake time, not at the end of the advance.
  rig.time.advance(5s);
  EXPECT_EQ(rig.woke.back(), "late@3000");
  EXPECT_EQ(rig.time.sleepers(), 0u);
}

TEST(VirtualTime, ASleepBegunWhileAdvancingWakesWithinTheSameAdvance) {
  VirtualClockRig rig;
  auto start = rig.time.now();
  std::vector<long> wakes;
  TaskHandle::spawn(rig.io.get_executor(), [&]() -> Task<void> {
    for (int i = 0; i < 3; ++i) {
      co_await rig.time.sleep_for(2500ms);
      wakes.push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(rig.time.now() - start).count());
    }
  });
  rig.time.advance(6s);
  // The third sleep runs from 5000 to 7500 ms, past the 6 s reached here. The further 1500 ms
  // lands exactly on it.
  EXPECT_EQ(wakes, (std::vector<long>{2500, 5000}));
  EXPECT_EQ(rig.time.now() - start, 6s);
  rig.time.advance(1500ms);
  EXPECT_EQ(wakes.back(), 7500);
}

TEST(VirtualTime, ACancelledSleeperEndsAtOnceAndNeverWakes) {
  VirtualClockRig rig;
  // This handle is kept for cancelling. The other one is dropped at once and its task still runs
  // to its end.
  auto superseded = rig.sleeper("superseded", 1s);
  rig.sleeper("kept", 2s);
  rig.time.settle();
  superseded.cancel();
  rig.time.settle();
  EXPECT_EQ(rig.time.sleepers(), 1u);
  rig.time.advance(10s);
  EXPECT_EQ(rig.woke, std::vector<std::string>{"kept@2000"});
}

TEST(VirtualTime, ASleepUntilAPastTimeCompletesWithoutAnAdvance) {
  VirtualClockRig rig;
  rig.sleeper("now", 0ms);
  rig.time.settle();
  EXPECT_EQ(rig.woke, std::vector<std::string>{"now@0"});
}

TEST(RealTime, SleepsOnTheSteadyClock) {
  asio::io_context io;
  auto time = real_time();
  auto began = time->now();
  bool done = false;
  asio::co_spawn(
      io,
      [&]() -> Task<void> {
        co_await time->sleep_for(20ms);
        done = true;
      },
      [](std::exception_ptr) {});
  // run() returns once the coroutine has finished, since no work is left then. An exception would
  // be swallowed by the completion handler and show up as `done` still false.
  io.run();
  EXPECT_TRUE(done);
  EXPECT_GE(time->now() - began, 20ms);
}
