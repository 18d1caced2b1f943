// The Bluetooth core's own cost per heart-rate sample: decode, panel update hand-over, store and
// event, through the real connection task on the in-memory backend.
//
// Back-to-back: samples are queued a batch at a time while the task is held in the last event of
// the batch before, so each timed sample is handled without a wait in between; the figure per
// sample is the task thread's CPU time from one "ble://heart-rate" event to the next.
// One at a time: each sample is pushed alone and waited for, so the task wakes for every sample,
// as it does at a sensor's usual rate; the figure is the whole process's CPU time per sample,
// the sending side included. The bench's own stamp arrays are allocated and touched before the
// first memory reading.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <vector>

#include "ble/connection_commands.hpp"
#include "ble/gatt.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/memory/memory_adapter.hpp"
#include "platform/ble/memory/memory_central.hpp"
#include "platform/ble/memory/memory_peripheral.hpp"

using namespace quellmora;
using namespace quellmora::ble;

namespace {

constexpr std::size_t kBatch = 1000;
constexpr std::size_t kBatches = 1000;
constexpr std::size_t kSamples = kBatch * kBatches;
constexpr std::size_t kOneAtATime = 20'000;
const std::string kSensorId = "00000000-0000-4000-8000-0000000000b1";

std::int64_t thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Stamps each heart-rate event with the task thread's CPU clock. While batching, the last event
// of a batch holds the task until the next batch is queued.
class BenchApp : public AppHandle {
 public:
  BenchApp() : stamps_(kSamples + kBatch), threads_(kSamples + kBatch) {}

  void emit(std::string_view event, const Json&) override {
    if (event != "ble://heart-rate") return;
    auto index = emitted_.load(std::memory_order_relaxed);
    if (index < stamps_.size()) {
      stamps_[index] = thread_cpu_ns();
      threads_[index] = pthread_self();
    }
    emitted_.store(index + 1, std::memory_order_release);
    emitted_.notify_all();
    if (batching_ && (index + 1) % kBatch == 0) {
      auto batch = (index + 1) / kBatch;
      released_.wait(batch - 1, std::memory_order_acquire);
    }
  }
  void update_heart_rate_tray_bpm(std::uint16_t bpm) override { panel_item_bpm_ = bpm; }
  void update_heart_rate_tray_idle() override {}
  void update_heart_rate_tray_waiting() override {}

  void wait_for_emitted(std::uint64_t count) {
    for (auto seen = emitted_.load(); seen < count; seen = emitted_.load()) emitted_.wait(seen);
  }
  void release_batch() {
    released_.fetch_add(1, std::memory_order_release);
    released_.notify_all();
  }
  void stop_batching() { batching_ = false; }
  std::uint64_t emitted() const { return emitted_.load(); }
  std::uint16_t panel_item_bpm() const { return panel_item_bpm_; }

  // CPU time between consecutive events inside a batch, on one thread.
  std::vector<std::int64_t> handling_times(std::size_t from_batch, std::size_t batches) const {
    std::vector<std::int64_t> times;
    times.reserve(batches * kBatch);
    for (std::size_t i = from_batch * kBatch; i < (from_batch + batches) * kBatch; ++i) {
      if (i % kBatch == 0 || !pthread_equal(threads_[i], threads_[i - 1])) continue;
      times.push_back(stamps_[i] - stamps_[i - 1]);
    }
    return times;
  }

 private:
  std::vector<std::int64_t> stamps_;
  std::vector<pthread_t> threads_;
  std::atomic<std::uint64_t> emitted_{0};
  std::atomic<std::uint64_t> released_{0};
  std::atomic<bool> batching_{true};
  std::atomic<std::uint16_t> panel_item_bpm_{0};
};

Notification sample(std::size_t index) {
  return {std::string(gatt::kHeartRateMeasurement), {0x00, static_cast<std::uint8_t>(index)}};
}

void push_batch(memory::MemoryPeripheral& sensor, std::size_t first) {
  for (std::size_t i = 0; i < kBatch; ++i) sensor.push_notification(sample(first + i));
}

double percentile(std::vector<std::int64_t>& values, double fraction) {
  auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + rank, values.end());
  return values[rank] / 1000.0;
}

}  // namespace

int main() {
  async::ThreadPool pool(2);
  auto central = std::make_shared<memory::MemoryCentral>();
  auto adapter = std::make_shared<memory::MemoryAdapter>(pool.executor());
  auto sensor = std::make_shared<memory::MemoryPeripheral>(pool.executor(), kSensorId);
  PeripheralProperties properties;
  properties.name = "Bench sensor";
  properties.services = {std::string(gatt::kHeartRateService)};
  sensor->set_properties(properties);
  sensor->add_characteristic({std::string(gatt::kHeartRateMeasurement),
                              std::string(gatt::kHeartRateService), property::kNotify});
  adapter->add_peripheral(sensor);
  central->add_adapter(adapter);
  auto ble = std::make_shared<SharedBleRuntime>(central, pool.executor());
  auto app = std::make_shared<BenchApp>();

  auto run = [&](auto task) {
    return asio::co_spawn(pool.executor(), std::move(task), asio::use_future).get();
  };
  if (auto connected = run(connect_device(app, ble, kSensorId)); !connected) {
    std::fprintf(stderr, "connect failed: %s\n", connected.error().c_str());
    return 1;
  }

  // Warm-up batch, untimed: the task is then held at the end of it.
  push_batch(*sensor, 0);
  app->wait_for_emitted(kBatch);
  double rss_before = resident_mib();
  auto wall_start = std::chrono::steady_clock::now();
  for (std::size_t batch = 1; batch <= kBatches; ++batch) {
    push_batch(*sensor, batch * kBatch);
    app->release_batch();
    app->wait_for_emitted((batch + 1) * kBatch);
  }
  double wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  double rss_after = resident_mib();

  auto times = app->handling_times(1, kBatches);
  double median = percentile(times, 0.5);
  double p99 = percentile(times, 0.99);

  // One at a time: every sample wakes the task.
  app->stop_batching();
  app->release_batch();
  auto emitted = app->emitted();
  double rss_single_before = resident_mib();
  double cpu_start = process_cpu_seconds();
  for (std::size_t i = 0; i < kOneAtATime; ++i) {
    sensor->push_notification(sample(i));
    app->wait_for_emitted(emitted + i + 1);
  }
  double cpu_per_woken_sample = (process_cpu_seconds() - cpu_start) / kOneAtATime * 1e6;
  double rss_single_after = resident_mib();

  auto latest = ble->lock()->latest_sample;
  bool consistent = latest && latest->bpm == app->panel_item_bpm() &&
                    app->panel_item_bpm() == static_cast<std::uint8_t>(kOneAtATime - 1);
  run(disconnect_device(app, ble));

  std::printf("samples through the connection task: %zu (%zu timed back-to-back)\n", kSamples,
              times.size());
  std::printf("CPU per sample, back-to-back: median %.2f us, p99 %.2f us\n", median, p99);
  std::printf("throughput, back-to-back: %.0f samples/s (wall %.2f s, sender included)\n",
              kSamples / wall_seconds, wall_seconds);
  std::printf("CPU per sample, one at a time (task woken each time, whole process): %.2f us\n",
              cpu_per_woken_sample);
  std::printf("resident memory, back-to-back: %.2f MiB before, %.2f MiB after %zu samples\n",
              rss_before, rss_after, kSamples);
  std::printf("resident memory, one at a time: %.2f MiB before, %.2f MiB after %zu samples\n",
              rss_single_before, rss_single_after, kOneAtATime);
  std::printf("latest sample matches panel: %s\n", consistent ? "yes" : "NO");
  return consistent ? 0 : 1;
}
