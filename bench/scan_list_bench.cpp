// The scan list in a crowded room: the heart-rate core through the BlueZ backend against the
// simulated BlueZ with 50 and 500 more advertising sensors.
//
//   build/bench/scan_list_bench [COUNT...]     (default: 50 500)
//
// It runs itself on a private bus (tools/bluez-sim/with-private-bus --no-sim) and starts one
// simulator per count. Prints, per count: how long until the scan lists every sensor, and the
// median and worst time of one scan-list refresh (get_devices) while the scan runs.
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ble/scan_commands.hpp"
#include "bluez/simulator.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/ble/bluez/bluez_central.hpp"

using namespace quellmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class NoApp : public ble::AppHandle {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void update_heart_rate_tray_bpm(std::uint16_t) override {}
  void update_heart_rate_tray_idle() override {}
  void update_heart_rate_tray_waiting() override {}
};

void run_on_private_bus(char** argv) {
  if (std::getenv("QUELLMORA_BENCH_PRIVATE_BUS")) return;
  setenv("QUELLMORA_BENCH_PRIVATE_BUS", "1", 1);
  std::string wrapper = std::string(QUELLMORA_BLUEZ_SIM_DIR) + "/with-private-bus";
  std::vector<char*> args = {wrapper.data(), const_cast<char*>("--no-sim"),
                             const_cast<char*>("--")};
  for (auto arg = argv; *arg; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  execv(wrapper.c_str(), args.data());
  std::perror("with-private-bus");
  std::exit(1);
}

constexpr auto kCommandLimit = 30s;

double ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

void measure(int advertisers) {
  testing::SimulatorProcess simulator({"--advertisers", std::to_string(advertisers)});
  simulator.start();
  async::ThreadPool pool(2);
  auto state = std::make_shared<ble::SharedBleRuntime>(ble::make_bluez_central(pool.executor()),
                                                       pool.executor());
  auto app = std::make_shared<NoApp>();
  // A command that never answers ends the run with a message instead of a silent wait.
  auto run = [&](ble::Task<Result<ble::Json>> command) {
    auto answer = asio::co_spawn(pool.executor(), std::move(command), asio::use_future);
    if (answer.wait_for(kCommandLimit) != std::future_status::ready) {
      std::fprintf(stderr, "%d advertisers: a scan command got no answer within %.0f s\n",
                   advertisers, std::chrono::duration<double>(kCommandLimit).count());
      std::_Exit(1);
    }
    return answer.get();
  };
  std::fprintf(stderr, "%d advertisers: scanning\n", advertisers);

  const std::size_t expected = advertisers + 2;  // and the two sensors of the default scenario
  auto started = Clock::now();
  auto listed = run(ble::start_scan(app, state));
  while (listed && listed->size() < expected && Clock::now() - started < 60s) {
    std::this_thread::sleep_for(100ms);
    listed = run(ble::get_devices(state));
  }
  auto all_listed = Clock::now() - started;
  std::vector<double> refreshes;
  for (int i = 0; i < 20; ++i) {
    auto before = Clock::now();
    listed = run(ble::get_devices(state));
    refreshes.push_back(ms(Clock::now() - before));
    std::this_thread::sleep_for(250ms);
  }
  (void)run(ble::stop_scan(state));
  std::sort(refreshes.begin(), refreshes.end());
  std::printf(
      "%4d advertisers: %zu listed, all within %.0f ms; scan-list refresh median %.1f ms, "
      "worst %.1f ms\n",
      advertisers, listed ? listed->size() : 0, ms(all_listed), refreshes[10], refreshes.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  run_on_private_bus(argv);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::stoi(argv[i]));
  if (counts.empty()) counts = {50, 500};
  for (int count : counts) measure(count);
  return 0;
}
