#include "session/reconnection.hpp"

#include "session/steps.hpp"

namespace quellmora::session {
namespace {

using Record = ble::ConnectionStatePayload;

// Scans briefly for the lost sensor: by its identifier, or else by the target's exact name, as
// some sensors come back under a new identifier.
Task<std::optional<Json>> find_device(Scope scope, std::string lost_id) {
  std::string name = scope.state().target ? device_name(*scope.state().target) : "";
  auto scanned = co_await scope.core().start_scan();
  Json list = scanned ? std::move(*scanned) : Json::array();
  for (int search = 0; search < kSearchTries; ++search) {
    for (const auto& device : list) {
      if (device_id(device) != lost_id) continue;
      scope.apply([&](State& state) { state.shown.devices = list; });
      co_return device;
    }
    for (const auto& device : list) {
      if (name.empty() || device_name(device) != name) continue;
      scope.apply([&](State& state) { state.shown.devices = list; });
      co_return device;
    }
    co_await scope.time().sleep_for(kScanPollInterval);
    list = co_await scope.core().get_devices();
  }
  (void)co_await scope.core().stop_scan();
  co_return std::nullopt;
}

// Shows that the sensor streams again and reads its details.
Task<void> take_link(Scope scope, Json target, Record reply) {
  std::string id = reply.device_id.value_or(device_id(target));
  scope.apply([&](State& state) {
    state.target = target;
    state.shown.device = target;
    state.shown.connection = reply;
    state.shown.devices = mark_connected(listed_with_target(state, id), id);
  });
  co_await read_details(scope, id);
}

// Searches for the lost sensor and connects to what was found.
Task<Status> connect_found(Scope scope, std::string lost_id) {
  auto found = co_await find_device(scope, lost_id);
  if (!found) co_return failure(kReconnectNotFound);
  auto linked = co_await scope.core().connect(device_id(*found));
  if (!linked) co_return failure(linked.error());
  co_await take_link(scope, *found, *linked);
  co_return Status{};
}

// One attempt: connect to the target, or search for it and connect to what was found.
Task<Status> reconnect_once(Scope scope, std::string lost_id, Record attempt, bool search_first) {
  Json target = scope.state().target.value_or(device_record(lost_id, ""));
  if (!search_first) {
    auto linked = co_await scope.core().connect(device_id(target));
    if (linked) {
      co_await take_link(scope, target, *linked);
      co_return Status{};
    }
    // The core's progress records of the failed try are over: the search shows the attempt.
    scope.apply([&](State& state) { state.shown.connection = attempt; });
  }
  co_return co_await connect_found(scope, std::move(lost_id));
}

// "持续重连": a search by identifier and name every kKeepTryingInterval for at most
// kKeepTryingFor, shown in the scan card. True once the sensor is back.
Task<bool> keep_trying(Scope scope, std::string lost_id) {
  auto& time = scope.time();
  const auto& target = scope.state().target;
  std::string label = target && !device_name(*target).empty() ? device_name(*target) : lost_id;
  const auto began = time.now();
  const auto ends = began + kKeepTryingFor;
  for (int search = 1;; ++search) {
    std::string message = keep_trying_text(label, ends - time.now());
    Record record{"Disconnected", lost_id, message};
    scope.apply([&](State& state) {
      state.shown.connection = record;
      state.shown.start_search = message;
      state.shown.keep_trying = true;
      state.shown.reconnection.reset();
    });
    co_await time.sleep_until(std::min(began + search * kKeepTryingInterval, ends));
    if (time.now() >= ends) co_return false;
    auto linked = co_await reconnect_once(scope, lost_id, record, true);
    if (linked) co_return true;
    scope.apply([&](State& state) { record_failure(state, linked.error()); });
  }
}

// The quick attempts; true once the sensor is back.
Task<bool> quick_attempts(Scope scope, std::string lost_id, const RunPlan& plan) {
  for (int attempt = 1; attempt <= kReconnectAttempts; ++attempt) {
    Record record{"Connecting", lost_id, plan.attempt_text(attempt)};
    scope.apply([&](State& state) {
      state.shown.connection = record;
      state.shown.reconnection = ReconnectProgress{attempt};
      if (plan.in_card) state.shown.start_search = record.message;
    });
    auto linked = co_await reconnect_once(scope, lost_id, record, plan.search_first);
    if (linked) co_return true;
    scope.apply([&](State& state) { record_failure(state, linked.error()); });
    co_await scope.time().sleep_for(kReconnectPause);
  }
  co_return false;
}

}  // namespace

RunPlan auto_reconnect_plan(const std::string& lost_id) {
  return {auto_reconnect_text, {"Disconnected", lost_id, kReconnectGaveUp}, false, false};
}

RunPlan start_search_plan(const StartTarget& target) {
  return {[target](int attempt) { return start_search_text(target, attempt); },
          {"Failed", target.id, start_not_found_text(target)},
          true,
          target.requested};
}

Task<void> run_reconnection(Scope scope, std::string lost_id, RunPlan plan) {
  bool back = co_await quick_attempts(scope, lost_id, plan);
  // Read when the quick attempts are over, so the switch's latest position counts.
  if (!back && co_await scope.start().keep_trying()) back = co_await keep_trying(scope, lost_id);
  scope.apply([&](State& state) {
    if (!back) state.shown.connection = plan.gave_up;
    clear_run(state);
  });
}

}  // namespace quellmora::session
