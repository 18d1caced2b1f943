// Heart Rate Measurement notifications through the BlueZ backend, against the simulated BlueZ,
// compared in the same run with a Python client (Debian's python3-bleak) on the same simulator.
//
//   build/bench/bluez_notify_bench [--rate HZ] [--seconds S] [--no-python]
//
// It runs itself on a private bus with the simulator (tools/bluez-sim/with-private-bus --stamp).
//
// Prints, for each client: notifications per second sustained, CPU time per 10,000 notifications
// (the whole process: D-Bus, GLib and Asio threads) and p50/p99 latency from the simulator's send
// (its stamp) to the moment the notification is taken from the stream.
#include <sys/resource.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bluez/simulator.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/async/timing.hpp"
#include "platform/ble/bluez/bluez_central.hpp"
#include "platform/ble/bluez/peripheral_id.hpp"

using namespace quellmora;
using namespace std::chrono_literals;

namespace {

// parse overwrites these defaults with whatever the command line gives; both measurements and
// print then read the same values, so each client is measured at one rate and window.
struct Options {
  double rate = 1000;
  double seconds = 10;
  std::string address = testing::kSensorA;
  bool python = true;
};

// Both clients fill this, so print and cpu_ms_per_10k treat them alike. Latencies are in
// nanoseconds, one entry per notification taken from the stream.
struct Figures {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  double cpu_seconds = 0;
  double wall_seconds = 0;
  std::vector<std::int64_t> latencies_ns;
};

// collect subtracts the simulator's stamp from this, so the two must come from the same clock. A
// monotonic clock also keeps latencies unaffected by wall-clock changes.
std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Sums user and system time over all threads. The simulator and the Python client are other
// processes, so their time is not in it.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The stamp is the last eight bytes of the value, read in host byte order; memcpy avoids an
// unaligned read. A shorter value yields 0.
std::int64_t stamp_of(const ble::Bytes& value) {
  std::int64_t stamp = 0;
  if (value.size() >= 8) std::memcpy(&stamp, value.data() + value.size() - 8, 8);
  return stamp;
}

// Runs the task on the pool and blocks the caller until it finishes. Call it from outside the
// pool: a pool thread blocked here could not help run the task. An exception in the task is
// rethrown by get().
template <class T>
T wait(async::ThreadPool& pool, async::Task<T> task) {
  return asio::co_spawn(pool.executor(), std::move(task), asio::use_future).get();
}

// Unwraps a result or ends the process with status 1, so callers can use the value without
// checking it.
template <class T>
T must(Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

void must(const Status& status, const char* what) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", what, status.error().c_str());
    std::exit(1);
  }
}

// Takes notifications until the stream ends, noting each one's latency as it is taken. The bench
// ends the stream itself, so the loop needs no timer of its own.
async::Task<std::vector<std::int64_t>> collect(ble::NotificationStream stream,
                                               std::atomic<std::uint64_t>& taken_count) {
  std::vector<std::int64_t> latencies;
  // Room for 65,536 latencies up front; the default run of 1000 Hz for 10 s needs about 10,000, so
  // the vector does not reallocate while being timed.
  latencies.reserve(1 << 16);
  for (;;) {
    auto taken = stream->try_take();
    if (taken.value) {
      latencies.push_back(monotonic_ns() - stamp_of(taken.value->value));
      // Relaxed is enough because measure_backend uses the count only to watch progress; the
      // latencies themselves are handed over through the future.
      taken_count.store(latencies.size(), std::memory_order_relaxed);
      continue;
    }
    // Looked at only when no value was taken, so a value that comes back is recorded before the
    // end is acted on.
    if (taken.ended) co_return latencies;
    co_await stream->wait();
  }
}

// Scans and polls the adapter's list up to 100 times, 50 ms apart, so about 5 s plus the calls
// themselves. Scanning stops once the sensor is found; otherwise the process exits.
ble::PeripheralPtr find_sensor(async::ThreadPool& pool, const ble::AdapterPtr& adapter,
                               const std::string& address) {
  auto id = ble::bluez::peripheral_id(testing::kAdapterAddress, address);
  must(wait(pool, adapter->start_scan({})), "start_scan");
  for (int i = 0; i < 100; ++i) {
    for (auto& peripheral : must(wait(pool, adapter->peripherals()), "peripherals")) {
      if (peripheral->id() == id) {
        must(wait(pool, adapter->stop_scan()), "stop_scan");
        return peripheral;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  std::fprintf(stderr, "sensor %s not found\n", address.c_str());
  std::exit(1);
}

// `acquire`: BlueZ offers the measurement's AcquireNotify socket; else it refuses it, and the
// backend subscribes by StartNotify.
Figures measure_backend(const Options& options, bool acquire) {
  // Declared first so that it is destroyed last, after the central, sensor and stream that were
  // made from its executor.
  async::ThreadPool pool(2);
  testing::SimulatorControl sim;
  sim.reset();
  sim.set_acquire_notify(options.address, acquire ? "offer" : "refuse");
  auto central = ble::make_bluez_central(pool.executor());
  auto adapters = must(wait(pool, central->adapters()), "adapters");
  // A failed Status makes must exit, so adapters.front() below is reached only with a non-empty
  // list.
  if (adapters.empty()) must(Status(failure("no adapter")), "adapters");
  auto sensor = find_sensor(pool, adapters.front(), options.address);
  auto linked = wait(pool, sensor->connect(10s));
  must(linked ? Status{} : Status(failure(linked.error().description)), "connect");
  must(wait(pool, sensor->discover_services(10s)), "discover_services");
  ble::Characteristic measurement;
  for (auto& c : sensor->characteristics()) {
    if (c.uuid == ble::sig_uuid(0x2a37)) measurement = c;
  }
  // Paused before subscribing, so that sending starts only once the baseline count, clocks and
  // collector are in place.
  sim.set_notify_paused(options.address, true);
  must(wait(pool, sensor->subscribe(measurement)), "subscribe");
  auto stream = must(wait(pool, sensor->notifications()), "notifications");
  sim.set_rate(options.address, options.rate);

  Figures figures;
  auto before = sim.stats()[options.address];
  auto window = std::chrono::duration<double>(options.seconds);
  auto cpu_start = process_cpu_seconds();
  auto wall_start = async::Clock::now();
  std::atomic<std::uint64_t> taken{0};
  auto collected = asio::co_spawn(pool.executor(), collect(stream, taken), asio::use_future);
  sim.set_notify_paused(options.address, false);
  std::this_thread::sleep_for(window);
  // Pausing before reading the counter gives a final sent count for the drain loop to compare
  // with.
  sim.set_notify_paused(options.address, true);
  // What is still on its way arrives, or stops arriving.
  auto sent = sim.stats()[options.address] - before;
  // Ends when everything sent was taken or a whole second brought nothing new. With 10,000 sent
  // and 9,990 taken it sleeps; if the count is still 9,990 it gives up and the 10 show as missing.
  // The all-ones start value lets the first check pass.
  for (std::uint64_t last = ~0ull; taken < sent && taken != last;) {
    last = taken;
    std::this_thread::sleep_for(1s);
  }
  // Must come before collected.get(): collect returns only when the stream has ended, so get()
  // would otherwise block.
  stream->close();
  figures.latencies_ns = collected.get();
  // Read after the drain, so the cost of notifications that arrived late is counted too.
  figures.cpu_seconds = process_cpu_seconds() - cpu_start;
  figures.wall_seconds = std::chrono::duration<double>(async::Clock::now() - wall_start).count();
  figures.sent = sent;
  figures.received = figures.latencies_ns.size();
  must(wait(pool, sensor->disconnect()), "disconnect");
  return figures;
}

// Runs the Python client as a child process and reads its figures from the last line it prints, as
// a JSON object. Returns nothing if that line is not one, and main then skips the comparison.
std::optional<Figures> measure_python(const Options& options) {
  auto command = std::string("/usr/bin/python3 ") + QUELLMORA_BENCH_DIR +
                 "/bleak_client.py --address " + options.address + " --rate " +
                 std::to_string(options.rate) + " --seconds " + std::to_string(options.seconds);
  std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[1 << 16];
  while (auto n = std::fread(buffer, 1, sizeof buffer, output.get())) text.append(buffer, n);
  // Searching from the second-last character skips the final newline. For "a\n{}\n" (5 characters)
  // the search starts at index 3 and finds the newline at 1, leaving "{}\n".
  auto line_start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  auto last_line = line_start == std::string::npos ? text : text.substr(line_start + 1);
  auto json = nlohmann::json::parse(last_line, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    std::fprintf(stderr,
                 "the python3-bleak client gave no figures (is python3-bleak installed?)\n");
    return std::nullopt;
  }
  Figures figures;
  figures.sent = json["sent"];
  figures.received = json["received"];
  figures.cpu_seconds = json["cpu_s"];
  figures.wall_seconds = json["wall_s"];
  figures.latencies_ns = json["latencies_ns"].get<std::vector<std::int64_t>>();
  return figures;
}

// The bench needs the simulated BlueZ: unless it already runs on a private bus with it, it runs
// itself again under with-private-bus.
void run_on_private_bus(char** argv) {
  // The variable marks the second run; without it the program would start itself again without
  // end.
  if (std::getenv("QUELLMORA_BENCH_PRIVATE_BUS")) return;
  setenv("QUELLMORA_BENCH_PRIVATE_BUS", "1", 1);
  std::string wrapper = std::string(QUELLMORA_BLUEZ_SIM_DIR) + "/with-private-bus";
  std::vector<char*> args = {wrapper.data(), const_cast<char*>("--sim-args"),
                             const_cast<char*>("--stamp"), const_cast<char*>("--")};
  for (auto arg = argv; *arg; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  // Replaces this process and keeps its environment, including the variable set above. It returns
  // only on failure, so the lines below are the error path.
  execv(wrapper.c_str(), args.data());
  std::perror("with-private-bus");
  std::exit(1);
}

// Takes a copy, so sorting leaves the caller's order alone. Of 10,000 values, p = 0.5 picks index
// 5000; p = 1.0 gives 10,000, which is clamped to 9,999, the maximum.
double percentile_ms(std::vector<std::int64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())));
  return double(values[index]) / 1e6;
}

// For example, 0.5 s of CPU over 20,000 received is 250 ms per 10,000. Returns 0 when nothing was
// received, which main checks before dividing.
double cpu_ms_per_10k(const Figures& f) {
  return f.received ? f.cpu_seconds * 1000 * 10000 / double(f.received) : 0;
}

// The rate divides by the requested window, not by wall_seconds, which includes the drain. The
// missing count is subtracted as signed numbers so that it cannot wrap.
void print(const char* client, const Options& options, const Figures& f) {
  std::printf(
      "%-22s target %5.0f Hz: sent %6llu, received %6llu (missing %lld), %7.1f notifications/s, "
      "CPU %7.1f ms per 10,000, latency p50 %6.3f ms p99 %6.3f ms max %6.3f ms\n",
      client, options.rate, static_cast<unsigned long long>(f.sent),
      static_cast<unsigned long long>(f.received),
      static_cast<long long>(f.sent) - static_cast<long long>(f.received),
      double(f.received) / options.seconds, cpu_ms_per_10k(f), percentile_ms(f.latencies_ns, 0.5),
      percentile_ms(f.latencies_ns, 0.99), percentile_ms(f.latencies_ns, 1.0));
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances i past the value, so the loop does not read it as an option.
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--rate")
      options.rate = std::stod(next());
    else if (arg == "--seconds")
      options.seconds = std::stod(next());
    else if (arg == "--address")
      options.address = next();
    else if (arg == "--no-python")
      options.python = false;
    else {
      std::fprintf(stderr, "usage: %s [--rate HZ] [--seconds S] [--address A] [--no-python]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

// Options are parsed before the restart, so a usage error exits without starting a bus, and again
// in the second run. The AcquireNotify figures are kept as the backend's side of the Python ratio.
int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  run_on_private_bus(argv);
  print("backend, StartNotify", options, measure_backend(options, false));
  auto backend = measure_backend(options, true);
  print("backend, AcquireNotify", options, backend);
  if (!options.python) return 0;
  auto python = measure_python(options);
  if (!python) return 0;
  print("python3-bleak client", options, *python);
  if (cpu_ms_per_10k(backend) > 0) {
    std::printf("CPU per notification: the Python client uses %.2fx the backend's\n",
                cpu_ms_per_10k(*python) / cpu_ms_per_10k(backend));
  }
  return 0;
}
