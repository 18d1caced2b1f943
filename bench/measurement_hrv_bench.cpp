// The cost per notification of decoding a full Heart Rate Measurement and of the variability
// figures over it: decoding alone, the tracker's update, and both windows' figures, with the
// tracker holding five minutes of beats (about 300 at 60 bpm) as it does in use.
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ble/measurement.hpp"
#include "insight/hrv.hpp"

using namespace quellmora;
using namespace std::chrono_literals;

namespace {

constexpr int kNotifications = 200'000;

std::int64_t thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// A notification every 250 ms (4 Hz) with the beats that ended since: 1000, 1031.25, 968.75 ms.
struct Feed {
  std::vector<std::vector<std::uint8_t>> values;
  std::vector<insight::Millis> arrivals;
};

Feed make_feed(int count) {
  const std::uint16_t series[] = {1024, 1056, 992};
  Feed feed;
  double beat_end_ms = 1000;
  std::size_t next = 0;
  for (int i = 1; i <= count; ++i) {
    double at_ms = i * 250.0;
    std::vector<std::uint8_t> value{0x16, 60};
    while (beat_end_ms <= at_ms) {
      auto rr = series[next++ % 3];
      value.push_back(rr & 0xFF);
      value.push_back(rr >> 8);
      beat_end_ms += series[next % 3] * 1000.0 / 1024.0;
    }
    feed.values.push_back(std::move(value));
    feed.arrivals.push_back(insight::Millis(static_cast<std::int64_t>(at_ms)));
  }
  return feed;
}

double per_notification_ns(std::int64_t total_ns) {
  return static_cast<double>(total_ns) / kNotifications;
}

}  // namespace

int main() {
  auto feed = make_feed(kNotifications);

  // Each step timed over the whole run, not per notification: one clock reading costs about as
  // much as a decode.
  ble::Measurement measurement;
  std::size_t beats = 0;
  auto t0 = thread_cpu_ns();
  for (const auto& value : feed.values) {
    if (ble::decode_heart_rate_measurement(value, measurement)) beats += measurement.rr_1024.size();
  }
  auto decode_ns = thread_cpu_ns() - t0;

  std::vector<ble::Measurement> decoded(feed.values.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    ble::decode_heart_rate_measurement(feed.values[i], decoded[i]);
  }
  insight::HrvTracker updated;
  t0 = thread_cpu_ns();
  for (int i = 0; i < kNotifications; ++i) updated.add(feed.arrivals[i], decoded[i].rr_1024);
  auto add_ns = thread_cpu_ns() - t0;

  insight::HrvTracker tracker;
  std::size_t available = 0;
  t0 = thread_cpu_ns();
  for (int i = 0; i < kNotifications; ++i) {
    tracker.add(feed.arrivals[i], decoded[i].rr_1024);
    auto live = tracker.figures(insight::kLiveWindow, feed.arrivals[i]);
    auto standard = tracker.figures(insight::kStandardWindow, feed.arrivals[i]);
    available += (live.state == insight::HrvState::kAvailable) +
                 (standard.state == insight::HrvState::kAvailable);
  }
  auto figures_ns = thread_cpu_ns() - t0 - add_ns;

  auto last = tracker.figures(insight::kStandardWindow, feed.arrivals.back());
  std::printf("notifications: %d at 4 Hz (%zu beats), figures available %zu times of %d\n",
              kNotifications, beats, available, 2 * kNotifications);
  std::printf(
      "CPU per notification: decode %.0f ns, tracker update %.0f ns, "
      "60 s + 5 min figures %.0f ns\n",
      per_notification_ns(decode_ns), per_notification_ns(add_ns), per_notification_ns(figures_ns));
  std::printf("5 min window at the end: %zu beats, RMSSD %.3f ms (44.194 over whole loops)\n",
              last.beats, last.values ? last.values->rmssd_ms : -1.0);
  return last.values ? 0 : 1;
}
