#pragma once
// What the BlueZ backend tests share: a run time, the simulator's control interface, a central,
// and short ways to get a sensor discovered or connected.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

#include "bluez/simulator.hpp"
#include "platform/async/thread_pool.hpp"
#include "platform/async/timing.hpp"
#include "platform/ble/bluez/bluez_central.hpp"
#include "platform/ble/bluez/peripheral_id.hpp"

namespace quellmora::testing {

using namespace std::chrono_literals;
using ble::AdapterEvent;
using Kind = ble::AdapterEvent::Kind;

// Runs a task and waits for it. A task that does not finish in time is a hang: the run ends
// here, since nothing it still references could be torn down safely.
template <class T>
T run_on(async::ThreadPool& pool, async::Task<T> task, std::chrono::seconds limit = 30s) {
  auto future = asio::co_spawn(pool.executor(), std::move(task), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "a Bluetooth operation hung for more than %lld s\n",
                 static_cast<long long>(limit.count()));
    std::abort();
  }
  return future.get();
}

template <class T>
T value_or_throw(Result<T> result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error());
  return std::move(*result);
}

inline void ok_or_throw(const Status& status, const char* what) {
  if (!status) throw std::runtime_error(std::string(what) + ": " + status.error());
}

inline void ok_or_throw(const ble::ConnectStatus& status, const char* what) {
  if (!status) throw std::runtime_error(std::string(what) + ": " + status.error().description);
}

// A connect's outcome with its description only.
inline async::Task<Status> as_status(async::Task<ble::ConnectStatus> connecting) {
  auto linked = co_await std::move(connecting);
  if (!linked) co_return failure(linked.error().description);
  co_return Status{};
}

// The first event that `matches` within `limit`, or none.
inline async::Task<std::optional<AdapterEvent>> next_event(
    ble::EventStream stream, std::function<bool(const AdapterEvent&)> matches,
    std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  auto deadline = async::Clock::now() + limit;
  for (;;) {
    while (auto taken = stream->try_take().value) {
      if (matches(*taken)) co_return taken;
    }
    auto left = deadline - async::Clock::now();
    if (left <= 0s) co_return std::nullopt;
    co_await (stream->wait() || async::sleep_for(left));
  }
}

inline std::function<bool(const AdapterEvent&)> event_is(Kind kind, std::string id = {}) {
  return [kind, id](const AdapterEvent& event) {
    return event.kind == kind && (id.empty() || event.peripheral_id == id);
  };
}

// Every notification until the stream ends or `limit` passes; `ended` tells which.
struct Drained {
  std::vector<ble::Notification> notifications;
  bool ended = false;
};

inline async::Task<Drained> drain(ble::NotificationStream stream, std::chrono::milliseconds limit,
                                  std::size_t enough = SIZE_MAX) {
  using namespace asio::experimental::awaitable_operators;
  Drained drained;
  auto deadline = async::Clock::now() + limit;
  for (;;) {
    auto taken = stream->try_take();
    if (taken.value) {
      drained.notifications.push_back(std::move(*taken.value));
      if (drained.notifications.size() >= enough) co_return drained;
      continue;
    }
    drained.ended = taken.ended;
    auto left = deadline - async::Clock::now();
    if (taken.ended || left <= 0s) co_return drained;
    co_await (stream->wait() || async::sleep_for(left));
  }
}

inline std::string id_of(const std::string& address) {
  return ble::bluez::peripheral_id(kAdapterAddress, address);
}

inline std::optional<ble::Characteristic> find(const std::vector<ble::Characteristic>& listed,
                                               std::uint16_t uuid) {
  for (const auto& characteristic : listed) {
    if (characteristic.uuid == ble::sig_uuid(uuid)) return characteristic;
  }
  return std::nullopt;
}

class BluezTest : public ::testing::Test {
 protected:
  void SetUp() override { sim.reset(); }

  template <class T>
  T run(async::Task<T> task, std::chrono::seconds limit = 30s) {
    return run_on(pool, std::move(task), limit);
  }

  ble::AdapterPtr adapter() {
    auto adapters = value_or_throw(run(central->adapters()), "adapters");
    if (adapters.empty()) throw std::runtime_error("no adapter");
    return adapters.front();
  }

  ble::PeripheralPtr known_peripheral(const std::string& address) {
    for (auto& peripheral : value_or_throw(run(adapter()->peripherals()), "peripherals")) {
      if (peripheral->id() == id_of(address)) return peripheral;
    }
    return nullptr;
  }

  // Scans until the sensor is known, then stops scanning.
  ble::PeripheralPtr discover(const std::string& address) {
    auto scanner = adapter();
    ok_or_throw(run(scanner->start_scan({})), "start_scan");
    ble::PeripheralPtr found;
    for (int i = 0; i < 100 && !found; ++i) {
      found = known_peripheral(address);
      if (!found) std::this_thread::sleep_for(50ms);
    }
    ok_or_throw(run(scanner->stop_scan()), "stop_scan");
    if (!found) throw std::runtime_error("sensor " + address + " not found");
    return found;
  }

  // Discovered, connected and its services resolved.
  ble::PeripheralPtr connected(const std::string& address) {
    auto peripheral = discover(address);
    ok_or_throw(run(peripheral->connect(10s)), "connect");
    ok_or_throw(run(peripheral->discover_services(10s)), "discover_services");
    return peripheral;
  }

  // Connected and subscribed to Heart Rate Measurement, with its notification stream.
  ble::NotificationStream subscribed(const ble::PeripheralPtr& peripheral) {
    auto measurement = find(peripheral->characteristics(), 0x2a37);
    if (!measurement) throw std::runtime_error("no 0x2A37");
    ok_or_throw(run(peripheral->subscribe(*measurement)), "subscribe");
    return value_or_throw(run(peripheral->notifications()), "notifications");
  }

  // The link of a subscribed sensor drops and comes back, without subscribing again: the stream
  // the caller gets next, which BlueZ's new objects are asked to fill anyway.
  ble::NotificationStream relinked(const ble::PeripheralPtr& peripheral, const std::string& address,
                                   ble::NotificationStream first) {
    sim.drop_link(address);
    if (!run(drain(std::move(first), 5s)).ended) throw std::runtime_error("stream did not end");
    ok_or_throw(run(peripheral->connect(10s)), "connect");
    ok_or_throw(run(peripheral->discover_services(10s)), "discover_services");
    return value_or_throw(run(peripheral->notifications()), "notifications");
  }

  async::ThreadPool pool{2};
  SimulatorControl sim;
  ble::CentralPtr central = ble::make_bluez_central(pool.executor());
};

}  // namespace quellmora::testing
