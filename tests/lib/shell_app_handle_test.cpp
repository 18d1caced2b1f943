// The application handle over the shell: order kept, nobody waits for the main thread, and samples
// above what a display shows are paced and coalesced.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "events/event_names.hpp"
#include "lib/coalescing_queue.hpp"
#include "lib/shell_app_handle.hpp"
#include "platform/shell/test/test_shell.hpp"
#include "shell/app_config.hpp"
#include "shell/panel_item.hpp"

using namespace quellmora;
using namespace std::chrono_literals;
using shell::Json;

namespace {

// A shell whose main thread runs only when the test says so. Like the real one, it delivers an
// event through the main thread's queue, behind what was handed over before; it notes what the
// panel showed when each event arrived.
class HeldMainShell : public shell::test::TestShell {
 public:
  void emit(std::string_view event, const Json& payload) override {
    post_to_main([this, event = std::string(event), payload] {
      panel_at_events.push_back(test_panel_item(shell::kHeartRatePanelItemId)->state().title);
      TestShell::emit(event, payload);
    });
  }
  void post_to_main(std::function<void()> work) override {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(work));
  }
  std::size_t posted() const {
    std::lock_guard lock(posted_mutex_);
    return posted_.size();
  }
  // Runs what was handed to the main thread, and what that hands over in turn, in order.
  void run_main() {
    for (;;) {
      std::function<void()> step;
      {
        std::lock_guard lock(posted_mutex_);
        if (posted_.empty()) return;
        step = std::move(posted_.front());
        posted_.pop_front();
      }
      run_on_main(step);
    }
  }

 private:
  mutable std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;

 public:
  std::vector<std::string> panel_at_events;
};

Json sample(int bpm) {
  return Json{{"bpm", bpm}, {"timestamp_ms", 1}, {"device_id", "d"}};
}

// The run time's timers, fired when the test says so: each at its time.
class Timers {
 public:
  app::RunAt run_at() {
    return [this](std::chrono::steady_clock::time_point at, std::function<void()> work) {
      std::lock_guard lock(mutex_);
      due_.push_back({at, std::move(work)});
    };
  }
  // Fires the timers in the order of their times, waiting for each time to come; false when none
  // was set.
  bool fire_next() {
    std::pair<std::chrono::steady_clock::time_point, std::function<void()>> next;
    {
      std::lock_guard lock(mutex_);
      if (due_.empty()) return false;
      auto soonest = std::ranges::min_element(due_, {}, &decltype(next)::first);
      next = std::move(*soonest);
      due_.erase(soonest);
    }
    std::this_thread::sleep_until(next.first);
    next.second();
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> due_;
};

struct Rig {
  Rig() { (void)shell::create_heart_rate_panel_item(shell); }
  std::string panel() { return shell.test_panel_item(shell::kHeartRatePanelItemId)->state().title; }
  std::vector<int> samples_shown() {
    std::vector<int> shown;
    for (auto& event : shell.events_named(events::kHeartRate))
      shown.push_back(event.payload["bpm"]);
    return shown;
  }
  HeldMainShell shell;
  std::shared_ptr<app::ShellAppHandle> handle = std::make_shared<app::ShellAppHandle>(shell);
};

struct PacedRig : Rig {
  PacedRig() { handle = std::make_shared<app::ShellAppHandle>(shell, nullptr, timers.run_at()); }
  Timers timers;
};

}  // namespace

TEST(ShellAppHandle, HandsEverythingOverInOrderWithoutWaitingForTheMainThread) {
  Rig rig;
  rig.handle->update_heart_rate_tray_bpm(71);
  rig.handle->emit(events::kHeartRate, sample(71));
  rig.handle->update_heart_rate_tray_idle();
  rig.handle->emit("ble://connection-state", Json{{"state", "Disconnected"}});
  // The main thread has not run: nothing is shown yet, and nobody waited for it.
  EXPECT_EQ(rig.panel(), "♥ --");
  EXPECT_TRUE(rig.shell.events().empty());
  EXPECT_EQ(rig.shell.posted(), 1u);

  rig.shell.run_main();
  auto events = rig.shell.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, events::kHeartRate);
  EXPECT_EQ(events[1].payload["state"], "Disconnected");
  // The panel showed the sample when the sample arrived, and was idle before "Disconnected".
  EXPECT_EQ(rig.shell.panel_at_events, (std::vector<std::string>{"♥ 71", "♥ --"}));
  EXPECT_EQ(rig.panel(), "♥ --");

  // A panel change made after an event does not overtake it.
  rig.handle->emit(events::kHeartRate, sample(72));
  rig.handle->update_heart_rate_tray_bpm(72);
  rig.handle->update_heart_rate_tray_waiting();
  rig.shell.run_main();
  EXPECT_EQ(rig.shell.panel_at_events.back(), "♥ --");
  EXPECT_EQ(rig.panel(), "♥ --");
  EXPECT_EQ(rig.shell.test_panel_item(shell::kHeartRatePanelItemId)->state().tooltip,
            "等待心率数据");
}

TEST(ShellAppHandle, AFloodWhileTheMainThreadIsBusyLeavesTheNewestAndABoundedBacklog) {
  Rig rig;
  for (int bpm = 0; bpm < 5000; ++bpm) {
    rig.handle->update_heart_rate_tray_bpm(static_cast<std::uint16_t>(bpm));
    rig.handle->emit(events::kHeartRate, sample(bpm));
  }
  EXPECT_EQ(rig.shell.posted(), 1u);
  rig.shell.run_main();
  auto shown = rig.samples_shown();
  EXPECT_LT(shown.size(), 100u);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 4999);
  EXPECT_TRUE(std::ranges::is_sorted(shown));
  EXPECT_EQ(rig.panel(), "♥ 4999");

  // What is never coalesced keeps its place after a flood: the idle panel comes last and stays.
  for (int bpm = 0; bpm < 100; ++bpm) rig.handle->update_heart_rate_tray_bpm(80);
  rig.handle->update_heart_rate_tray_idle();
  rig.shell.run_main();
  EXPECT_EQ(rig.panel(), "♥ --");
}

TEST(ShellAppHandle, AFloodTheMainThreadKeepsUpWithReachesThePagesAtMost20ASecondTheNewestLast) {
  PacedRig rig;
  auto start = std::chrono::steady_clock::now();
  for (int bpm = 0; bpm < 300; ++bpm) {
    rig.handle->update_heart_rate_tray_bpm(static_cast<std::uint16_t>(bpm));
    rig.handle->emit(events::kHeartRate, sample(bpm));
    rig.shell.run_main();
    std::this_thread::sleep_for(1ms);  // a sensor at up to 1 kHz
  }
  auto flood = std::chrono::steady_clock::now() - start;
  // The last value waited for its turn; its timer brings it without another sample.
  while (rig.timers.fire_next()) rig.shell.run_main();
  auto shown = rig.samples_shown();
  EXPECT_LE(shown.size(), 4 + static_cast<std::size_t>(flood / 50ms) + 2);
  EXPECT_GE(shown.size(), 3u);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 299);
  EXPECT_TRUE(std::ranges::is_sorted(shown));
  EXPECT_EQ(rig.panel(), "♥ 299");
  EXPECT_EQ(rig.shell.panel_at_events.back(), "♥ 299");
}

TEST(CoalescingQueue, KeepsEveryValueAtSensorRatesAndCoalescesAboveTheFrameRate) {
  using Clock = app::CoalescingQueue<int>::Clock;
  struct Case {
    const char* what;
    std::chrono::microseconds interval;
    int count;
    std::size_t fewest_kept, most_kept;
  };
  const Case cases[] = {
      {"10 Hz for 10 s, nothing taken", 100ms, 100, 100, 100},
      {"20 Hz", 50100us, 120, 120, 120},
      {"1 kHz for 1 s, nothing taken", 1ms, 1000, 1000 / 51, 4 + 1000 / 50 + 1},
      {"100 kHz burst", 10us, 1000, 4, 5},
  };
  for (const auto& c : cases) {
    app::CoalescingQueue<int> queue(50ms, 4);
    auto now = Clock::time_point{} + 1h;
    for (int i = 0; i < c.count; ++i) {
      queue.push(i, 1, now);
      now += c.interval;
    }
    auto kept = queue.take_due(Clock::time_point::max()).values;
    EXPECT_GE(kept.size(), c.fewest_kept) << c.what;
    EXPECT_LE(kept.size(), c.most_kept) << c.what;
    EXPECT_EQ(kept.back(), c.count - 1) << c.what;
    EXPECT_TRUE(std::ranges::is_sorted(kept)) << c.what;
  }
}

TEST(CoalescingQueue, NeverReplacesAcrossAKeptValueNorAValueOfAnotherKind) {
  app::CoalescingQueue<std::string> queue(1s, 1);
  auto now = app::CoalescingQueue<std::string>::Clock::now();
  auto everything = [&] { return queue.take_due(now + 1h).values; };
  EXPECT_EQ(queue.push("a1", 1, now), now);
  EXPECT_FALSE(queue.push("b1", 2, now));
  EXPECT_FALSE(queue.push("a2", 1, now));  // replaces a1
  EXPECT_FALSE(queue.push("kept", 0, now));
  EXPECT_FALSE(queue.push("a3", 1, now));  // a2 is behind the kept value
  EXPECT_FALSE(queue.push("a4", 1, now));  // replaces a3
  EXPECT_EQ(everything(), (std::vector<std::string>{"a2", "b1", "kept", "a4"}));
  EXPECT_TRUE(queue.push("a5", 1, now + 2s));
}

TEST(CoalescingQueue, AValueTooSoonWaitsForItsTurnAndAKeptValueTakesItAlong) {
  using Queue = app::CoalescingQueue<std::string>;
  Queue queue(64ms, 1);  // quarters of it are exact in floating point
  auto now = Queue::Clock::now();
  EXPECT_EQ(queue.push("a1", 1, now), now);
  auto first = queue.take_due(now);
  EXPECT_EQ(first.values, (std::vector<std::string>{"a1"}));
  EXPECT_FALSE(first.next);
  // Too soon: it waits for the next token, and the newest replaces it meanwhile.
  EXPECT_EQ(queue.push("a2", 1, now + 16ms), now + 64ms);
  EXPECT_FALSE(queue.push("a3", 1, now + 32ms));
  auto early = queue.take_due(now + 48ms);
  EXPECT_TRUE(early.values.empty());
  EXPECT_EQ(early.next, now + 64ms);
  EXPECT_EQ(queue.take_due(now + 64ms).values, (std::vector<std::string>{"a3"}));

  // A kept value is never held back, nor what waits before it.
  EXPECT_EQ(queue.push("a4", 1, now + 80ms), now + 128ms);
  EXPECT_EQ(queue.push("Disconnected", 0, now + 81ms), now + 81ms);
  EXPECT_EQ(queue.take_due(now + 81ms).values, (std::vector<std::string>{"a4", "Disconnected"}));
}

TEST(ShellAppHandle, SessionDeltasArePacedApartFromSamplesWhileSnapshotsAndAnswersKeepTheirPlace) {
  PacedRig rig;
  auto delta = [](int bpm) {
    return Json{{"type", "sample"}, {"sample", sample(bpm)}, {"stale", false}};
  };
  auto whole = [](int at) { return Json{{"type", "snapshot"}, {"at", at}}; };
  for (int bpm = 0; bpm < 100; ++bpm) {
    rig.handle->emit(events::kHeartRate, sample(bpm));
    rig.handle->emit(events::kSessionSnapshot, delta(bpm));
    if (bpm % 25 == 0) rig.handle->emit(events::kSessionSnapshot, whole(bpm));
  }
  // An answer handed over now reaches the page after everything before it, as a reply would.
  std::optional<std::size_t> shown_before_answer;
  rig.handle->run_in_order(
      [&] { rig.shell.post_to_main([&] { shown_before_answer = rig.shell.events().size(); }); });
  rig.handle->emit(events::kSessionSnapshot, whole(100));
  rig.shell.run_main();
  while (rig.timers.fire_next()) rig.shell.run_main();

  std::vector<int> wholes, deltas;
  for (auto& event : rig.shell.events_named(events::kSessionSnapshot)) {
    if (event.payload["type"] == "snapshot")
      wholes.push_back(event.payload["at"]);
    else
      deltas.push_back(event.payload["sample"]["bpm"]);
  }
  EXPECT_EQ(wholes, (std::vector<int>{0, 25, 50, 75, 100}));
  EXPECT_LT(deltas.size(), 100u);
  ASSERT_FALSE(deltas.empty());
  EXPECT_EQ(deltas.back(), 99);
  EXPECT_TRUE(std::ranges::is_sorted(deltas));
  // Neither kind of sample replaces the other.
  EXPECT_EQ(rig.samples_shown().back(), 99);
  ASSERT_TRUE(shown_before_answer);
  EXPECT_EQ(*shown_before_answer, rig.shell.events().size() - 1);
}

TEST(ShellAppHandle, NoticesOfTheLinkWaitForAHiddenMainWindowWhileAlertsAlwaysShow) {
  shell::test::TestShell shell;
  ASSERT_TRUE(shell.create_window(shell::main_window_options("", true)));
  auto handle = std::make_shared<app::ShellAppHandle>(shell);
  const session::Notice lost{session::kLinkNoticeId, "传感器已断开", "…", false, true};
  const session::Notice high{session::kAlertNoticeId, "心率过高", "…", true, false};

  handle->notify(lost, false);
  handle->notify(high, true);
  shell.test_window(shell::kMainWindowLabel)->hide();
  handle->notify(lost, false);

  const std::vector<shell::Notification> shown = {
      {session::kAlertNoticeId, "心率过高", "…", true, true},
      {session::kLinkNoticeId, "传感器已断开", "…", false, false},
  };
  EXPECT_EQ(shell.notifications(), shown);
}
