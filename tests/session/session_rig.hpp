#pragma once
// The session over the real core on the in-memory backend, all on one io_context that the test
// drives in virtual time: sensors to script, a fake of the start settings, every published
// message kept in order. Calls held at a gate (a latch) wait until the test opens it. CoreRig alone
// is the core and its sensors, for a session made elsewhere.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstdio>
#include <deque>

#include "ble/gatt.hpp"
#include "events/event_names.hpp"
#include "platform/async/latch.hpp"
#include "platform/async/virtual_time.hpp"
#include "platform/ble/memory/memory_adapter.hpp"
#include "platform/ble/memory/memory_central.hpp"
#include "platform/ble/memory/memory_peripheral.hpp"
#include "session/session.hpp"

namespace quellmora::session::testing {

using namespace std::chrono_literals;
using ble::memory::MemoryPeripheralPtr;
using ble::memory::PeripheralOp;

class FakeStart : public StartConnection {
 public:
  std::optional<StartTarget> target;
  bool keep_trying_on = false;
  std::optional<std::pair<std::string, std::string>> remembered;
  std::optional<std::string> forget_failure;
  int targets_taken = 0;
  int switch_reads = 0;
  async::LatchPtr target_gate;
  async::LatchPtr switch_gate;

  Task<std::optional<StartTarget>> take_start_target() override {
    ++targets_taken;
    if (target_gate) co_await target_gate->wait();
    co_return std::exchange(target, std::nullopt);
  }
  Task<bool> keep_trying() override {
    ++switch_reads;
    if (switch_gate) co_await switch_gate->wait();
    co_return keep_trying_on;
  }
  Task<Status> remember(std::string id, std::string name) override {
    remembered = {id, name};
    co_return Status{};
  }
  Task<Status> forget() override {
    if (forget_failure) co_return failure(*forget_failure);
    remembered.reset();
    co_return Status{};
  }
};

// Gives the core's events to the session, as the app's handle will; while `holding`, keeps them
// back until release(), as a busy queue would.
class ForwardingApp : public ble::AppHandle {
 public:
  std::weak_ptr<Session> session;
  bool holding = false;
  std::vector<Intent> held;

  void emit(std::string_view event, const Json& payload) override {
    auto intent = intent_of_event(event, payload);
    if (!intent) return;
    if (holding) return held.push_back(std::move(*intent));
    if (auto target = session.lock()) target->post(std::move(*intent));
  }
  void release() {
    holding = false;
    if (auto target = session.lock())
      for (auto& intent : std::exchange(held, {})) target->post(std::move(intent));
  }
  void update_heart_rate_tray_bpm(std::uint16_t) override {}
  void update_heart_rate_tray_idle() override {}
  void update_heart_rate_tray_waiting() override {}
};

inline std::string sensor_id(int number) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", number);
  return text;
}

// The real core on the in-memory backend in virtual time, with sensors to script.
class CoreRig {
 public:
  struct NoAdapter {};

  CoreRig() { central->add_adapter(adapter); }
  explicit CoreRig(NoAdapter) {}

  ~CoreRig() { stop_core(); }

  // Cancels the core's scan and connection and lets them end.
  void stop_core() {
    std::optional<async::TaskHandle> scan, connection;
    {
      auto state = runtime->lock();
      scan = state->scan_task;
      connection = state->connection_task;
    }
    if (scan) scan->cancel();
    if (connection) connection->cancel();
    time->settle();
  }

  MemoryPeripheralPtr add_sensor(const std::string& id, std::string name, std::uint8_t battery) {
    auto sensor = std::make_shared<ble::memory::MemoryPeripheral>(io.get_executor(), id);
    sensor->set_properties(properties(name, true));
    names[id] = name;
    sensor->add_characteristic({std::string(ble::gatt::kHeartRateMeasurement),
                                std::string(ble::gatt::kHeartRateService), ble::property::kNotify});
    sensor->add_characteristic({std::string(ble::gatt::kBatteryLevel),
                                "0000180f-0000-1000-8000-00805f9b34fb", ble::property::kRead},
                               ble::Bytes{battery});
    sensor->add_characteristic({std::string(ble::gatt::kManufacturerName),
                                "0000180a-0000-1000-8000-00805f9b34fb", ble::property::kRead},
                               ble::Bytes(name.begin(), name.end()));
    adapter->add_peripheral(sensor);
    return sensor;
  }

  // Out of range: listed by the system, but every connect fails.
  void away(const MemoryPeripheralPtr& sensor) {
    sensor->script().fail(PeripheralOp::kConnect, "le-connection-abort-by-local");
    sensor->set_properties(properties(names[sensor->id()], false));
  }
  void back(const MemoryPeripheralPtr& sensor) {
    sensor->script().succeed(PeripheralOp::kConnect);
    sensor->set_properties(properties(names[sensor->id()], true));
  }

  void drop_link(const MemoryPeripheralPtr& sensor) {
    sensor->set_connected(false);
    ble::AdapterEvent lost;
    lost.kind = ble::AdapterEvent::Kind::kDisconnected;
    lost.peripheral_id = sensor->id();
    adapter->push_event(lost);
    time->settle();
  }

  void beat(const MemoryPeripheralPtr& sensor, std::uint8_t bpm) { notify(sensor, {0x00, bpm}); }

  // A Heart Rate Measurement value as the sensor sends it.
  void notify(const MemoryPeripheralPtr& sensor, ble::Bytes value) {
    sensor->push_notification({std::string(ble::gatt::kHeartRateMeasurement), std::move(value)});
    time->settle();
  }

  // Runs real time on too, for core steps scripted to take real time.
  bool run_until(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      io.restart();
      io.run_one_for(10ms);
      time->settle();
    }
    return done();
  }

  async::LatchPtr gate() { return std::make_shared<async::Latch>(io.get_executor()); }

  int connects(const MemoryPeripheralPtr& sensor) const {
    return sensor->script().calls(PeripheralOp::kConnect);
  }

  static Json record(std::string state, std::optional<std::string> id, std::string message) {
    return ble::to_json(ble::ConnectionStatePayload{std::move(state), std::move(id), message});
  }

  asio::io_context io;
  std::shared_ptr<async::VirtualTime> time = std::make_shared<async::VirtualTime>(io);
  std::shared_ptr<ble::memory::MemoryCentral> central =
      std::make_shared<ble::memory::MemoryCentral>();
  std::shared_ptr<ble::memory::MemoryAdapter> adapter =
      std::make_shared<ble::memory::MemoryAdapter>(io.get_executor());
  ble::SharedBleRuntimePtr runtime =
      std::make_shared<ble::SharedBleRuntime>(central, io.get_executor(), time);
  std::map<std::string, std::string> names;

 private:
  static ble::PeripheralProperties properties(const std::string& name, bool in_range) {
    ble::PeripheralProperties properties;
    properties.name = name;
    properties.rssi = -60;
    properties.services = {std::string(ble::gatt::kHeartRateService)};
    properties.in_range = in_range;
    return properties;
  }
};

class SessionRig : public CoreRig {
 public:
  SessionRig() { app->session = session; }
  explicit SessionRig(NoAdapter none) : CoreRig(none) { app->session = session; }
  // The session ends while what its listener writes to is still there.
  ~SessionRig() {
    session->stop();
    time->settle();
  }

  void post(Intent intent) {
    session->post(std::move(intent));
    time->settle();
  }

  Intent connect_intent(const MemoryPeripheralPtr& sensor) {
    return ConnectIntent{Json{{"id", sensor->id()}, {"name", names[sensor->id()]}}};
  }

  Json state() const { return session->snapshot(); }
  Json connection() const { return state()["connection"]; }
  std::string message() const { return connection()["message"].get<std::string>(); }
  bool live() const { return connection()["state"] == "Subscribed"; }

  std::shared_ptr<ForwardingApp> app = std::make_shared<ForwardingApp>();
  std::shared_ptr<FakeStart> start = std::make_shared<FakeStart>();
  std::vector<Json> published;
  std::vector<Notice> notices;
  SessionPtr session =
      Session::create({app,
                       runtime,
                       start,
                       time,
                       [this](const Json& message) { published.push_back(message); },
                       [this](const Notice& notice) { notices.push_back(notice); },
                       {.high = {true, 180}, .low = {false, 40}}});
};

// Past every quick attempt, however long each one's search takes.
constexpr auto kAllQuickAttempts = 12 * 10s;
// The quick attempts on a sensor that is listed but unreachable: each a failed connect, a search
// that lists it after the core's first 600 ms, another failed connect, and the pause.
constexpr auto kQuickAttemptsAway = kReconnectAttempts * (600ms + kReconnectPause);

// Two sensors in reach: A ("HR A", battery 41) and B ("HR B", battery 77).
struct Live : SessionRig {
  MemoryPeripheralPtr a = add_sensor(sensor_id(0xa), "HR A", 41);
  MemoryPeripheralPtr b = add_sensor(sensor_id(0xb), "HR B", 77);

  void go_live(const MemoryPeripheralPtr& sensor) {
    post(connect_intent(sensor));
    ASSERT_TRUE(live()) << state().dump();
  }
  // Live on A, then A goes away and its link drops: the automatic reconnection begins.
  void lose_a() {
    go_live(a);
    away(a);
    drop_link(a);
  }
};

}  // namespace quellmora::session::testing
