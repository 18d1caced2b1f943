// The streaming outputs' cost and speed, as the app runs them (their own thread and GLib context).
//
// CPU at 1 Hz: the process's CPU time while samples arrive once a second, first with every output
// off, then with all on (the browser source with one WebSocket client, the text file, OSC); the
// receivers run in a child process so that only the sending side is counted.
// Fan-out at 50 Hz: 20 WebSocket clients on a thread of their own; every client must get every
// sample; latency is from handing the sample to the outputs to a client's receipt of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lo/lo.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "outputs/outputs.hpp"
#include "outputs/soup_client.hpp"
#include "session/snapshot.hpp"

using namespace quellmora;
using namespace quellmora::outputs;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kIdleSeconds = 30;
constexpr int kClients = 20;
constexpr int kFanOutHz = 50;
constexpr int kFanOutSamples = 1000;

double cpu_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

session::Snapshot live_session() {
  session::Snapshot shown;
  shown.connection = {"Subscribed", "bench", std::nullopt};
  shown.device = Json{{"id", "bench"}, {"name", "Bench HR"}};
  return shown;
}

Json link_snapshot() {
  return session::to_json(live_session(), session::TimePoint{});
}

// A sample delta as the session publishes it, with RR, contact, energy and variability figures.
Json sample(int sequence) {
  static const Json shape = [] {
    auto shown = live_session();
    shown.samples.push_back(Json{{"bpm", 0},
                                 {"timestamp_ms", 0},
                                 {"device_id", "bench"},
                                 {"contact", "on"},
                                 {"energy_kj", 120},
                                 {"rr_1024", {1000, 1010}}});
    shown.energy_kj_session = 20;
    shown.hrv = insight::HrvFigures{};
    shown.hrv->state = insight::HrvState::kAvailable;
    shown.hrv->values = insight::HrvValues{42.0, 40.0, 20.0, 61.0};
    return session::sample_delta(shown);
  }();
  Json delta = shape;
  delta["sample"]["bpm"] = 60 + sequence % 100;
  // The sequence rides in timestamp_ms, which the outputs pass through unchanged.
  delta["sample"]["timestamp_ms"] = sequence;
  return delta;
}

struct Rig {
  fs::path folder = fs::temp_directory_path() / ("outputs-bench-" + std::to_string(::getpid()));
  std::unique_ptr<Outputs> outputs = std::make_unique<Outputs>(
      OutputsOptions{.store = std::make_shared<settings::SettingsStore>(folder / "settings.json"),
                     .assets = [](std::string_view) { return std::nullopt; },
                     .default_text_file = (folder / "hr.txt").string()});
  ~Rig() {
    outputs.reset();
    fs::remove_all(folder);
  }
};

// Receivers in a child: an OSC listener and one WebSocket client, until killed.
pid_t start_receivers(std::uint16_t web_port, std::uint16_t osc_port) {
  pid_t child = ::fork();
  if (child != 0) return child;
  lo_server osc = lo_server_new(std::to_string(osc_port).c_str(), nullptr);
  std::thread([osc] {
    for (;;) lo_server_recv_noblock(osc, 1000);
  }).detach();
  probe::SoupLoop loop;
  probe::WebSocketClient client(loop, web_port, nullptr);
  loop.run_until([] { return false; }, std::chrono::hours(1));
  ::_exit(0);
}

double cpu_percent_at_1hz(Outputs& outputs, int& sequence) {
  double before = cpu_seconds();
  auto start = Clock::now();
  for (int i = 0; i < kIdleSeconds; ++i) {
    outputs.show_session(sample(sequence++));
    std::this_thread::sleep_until(start + std::chrono::seconds(i + 1));
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return (cpu_seconds() - before) / elapsed * 100;
}

void idle_cpu() {
  Rig rig;
  std::uint16_t web_port = probe::free_port(), osc_port = probe::free_port();
  int sequence = 0;
  rig.outputs->show_session(link_snapshot());
  double off = cpu_percent_at_1hz(*rig.outputs, sequence);

  rig.outputs->apply_settings({{"browserSource", {{"enabled", true}, {"port", web_port}}},
                               {"textFile", {{"enabled", true}}},
                               {"osc", {{"enabled", true}, {"port", osc_port}}}});
  pid_t receivers = start_receivers(web_port, osc_port);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the client connects (not measured)
  double on = cpu_percent_at_1hz(*rig.outputs, sequence);
  ::kill(receivers, SIGKILL);
  ::waitpid(receivers, nullptr, 0);

  std::printf(
      "CPU at 1 Hz over %d s: outputs off %.4f %% of a core, all on %.4f %%, extra %.4f %%\n",
      kIdleSeconds, off, on, on - off);
}

void fan_out() {
  Rig rig;
  std::uint16_t port = probe::free_port();
  rig.outputs->apply_settings({{"browserSource", {{"enabled", true}, {"port", port}}}});
  rig.outputs->show_session(link_snapshot());

  std::vector<Clock::time_point> sent(kFanOutSamples);
  std::vector<std::vector<double>> latency_ms(kClients);
  std::vector<int> received(kClients, 0);
  std::mutex sent_mutex;
  std::atomic<int> connected = 0;
  std::atomic<bool> done = false;

  std::thread clients_thread([&] {
    probe::SoupLoop loop;
    std::vector<std::unique_ptr<probe::WebSocketClient>> clients;
    for (int c = 0; c < kClients; ++c)
      clients.push_back(
          std::make_unique<probe::WebSocketClient>(loop, port, [&, c](const std::string& text) {
            auto now = Clock::now();
            Json message = Json::parse(text);
            if (message["type"] == "snapshot") ++connected;
            if (message["type"] != "heart-rate") return;
            int sequence = message["timestamp_ms"].get<int>();
            std::lock_guard lock(sent_mutex);
            latency_ms[c].push_back(
                std::chrono::duration<double, std::milli>(now - sent[sequence]).count());
            ++received[c];
          }));
    loop.run_until([&] { return done.load(); }, std::chrono::minutes(5));
  });
  while (connected < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  auto start = Clock::now();
  auto period = std::chrono::microseconds(1'000'000 / kFanOutHz);
  for (int i = 0; i < kFanOutSamples; ++i) {
    std::this_thread::sleep_until(start + i * period);
    {
      std::lock_guard lock(sent_mutex);
      sent[i] = Clock::now();
    }
    rig.outputs->show_session(sample(i));
  }
  auto all_in = [&] {
    std::lock_guard lock(sent_mutex);
    return std::ranges::all_of(received, [](int n) { return n >= kFanOutSamples; });
  };
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!all_in() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done = true;
  clients_thread.join();

  std::vector<double> all;
  int complete = 0;
  for (int c = 0; c < kClients; ++c) {
    complete += received[c] == kFanOutSamples;
    all.insert(all.end(), latency_ms[c].begin(), latency_ms[c].end());
  }
  std::ranges::sort(all);
  auto at = [&](double q) {
    return all.empty() ? 0.0 : all[std::min(all.size() - 1, std::size_t(q * all.size()))];
  };
  std::printf(
      "WebSocket fan-out: %d clients, %d samples at %d Hz: %d/%d clients got every sample "
      "(%zu of %d messages)\n",
      kClients, kFanOutSamples, kFanOutHz, complete, kClients, all.size(),
      kClients * kFanOutSamples);
  std::printf("  latency notification -> client: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", at(0.50),
              at(0.99), all.empty() ? 0.0 : all.back());
}

}  // namespace

int main() {
  fan_out();
  idle_cpu();
  return 0;
}
