/*
 * Carries out scanning, connecting, disconnecting and the search at start as coroutines that
 * alternate between awaiting the core and changing the shared state through apply. Other work can
 * run during a wait, so the start path looks at the connection again after its waits before it
 * goes on. A refused scan, stop or connect ends in a "Failed" connection, while a disconnect ends
 * as "Disconnected" whatever its calls return.
 */
#include "session/user_operations.hpp"

#include "session/reconnection.hpp"
#include "session/steps.hpp"

namespace quellmora::session {
namespace {

using Record = ble::ConnectionStatePayload;

// The text goes into the connection as well as to record_failure. Only run_connect passes a
// device, because only there is the failure about one sensor.
void fail(State& state, const std::string& text, std::optional<std::string> device = {}) {
  record_failure(state, text);
  state.shown.connection = {"Failed", std::move(device), text};
}

// Anything the user began meanwhile comes first.
bool idle(const State& state) {
  return state.shown.connection.state == "Idle";
}

// A stream the core runs already (the session began after it) is shown as it is.
Task<bool> take_up_stream(Scope scope) {
  auto sample = scope.core().latest_sample();
  std::string id = sample ? sample->value("device_id", std::string()) : "";
  // No sample and a sample without a "device_id" both give an empty id; false then lets run_start
  // go on to its search.
  if (id.empty()) co_return false;
  Json listed = co_await scope.core().get_devices();
  // True here means that something else has begun during the wait, not that a stream was taken up;
  // it makes run_start stop.
  if (!idle(scope.state())) co_return true;
  scope.apply([&](State& state) {
    state.shown.connection = {"Subscribed", id, std::nullopt};
    state.shown.devices = mark_connected(std::move(listed), id);
    // Looks up the full record by id. When no listed device has it, shown.device stays as it was.
    for (const auto& device : state.shown.devices)
      if (device_id(device) == id) state.shown.device = device;
    state.shown.samples = {*sample};
  });
  co_await read_details(scope, id);
  co_return true;
}

}  // namespace

Task<void> run_scan(Scope scope) {
  scope.apply([](State& state) {
    clear_run(state);
    state.shown.connection = {"Scanning", std::nullopt, kScanningText};
    state.shown.last_error = kNoError;
    state.shown.devices = Json::array();
  });
  auto first = co_await scope.core().start_scan();
  if (!first) {
    scope.apply([&](State& state) { fail(state, first.error()); });
    co_return;
  }
  scope.apply([&](State& state) { state.shown.devices = std::move(*first); });
  // 30 polls one second apart make a scan of about 30 seconds, plus the time the calls take. The
  // sleep comes first because start_scan has already delivered a list.
  for (int poll = 0; poll < kScanPolls; ++poll) {
    co_await scope.time().sleep_for(kScanPollInterval);
    Json listed = co_await scope.core().get_devices();
    scope.apply([&](State& state) { state.shown.devices = std::move(listed); });
  }
  auto stopped = co_await scope.core().stop_scan();
  scope.apply([&](State& state) {
    if (!stopped) return fail(state, stopped.error());
    state.shown.connection = {"Idle", std::nullopt, kScanFinished};
  });
}

Task<void> run_stop_scan(Scope scope) {
  scope.apply(clear_run);
  auto stopped = co_await scope.core().stop_scan();
  scope.apply([&](State& state) {
    if (!stopped) return fail(state, stopped.error());
    state.shown.connection = {"Idle", std::nullopt, kScanStopped};
  });
}

Task<void> run_connect(Scope scope, Json device) {
  std::string id = device_id(device);
  scope.apply([&](State& state) {
    clear_run(state);
    // Takes back the mark an earlier run_disconnect left.
    state.manual_disconnect = false;
    state.target = device;
    state.shown.device = device;
    state.shown.connection = {"Connecting", id, kPreparingConnect};
    clear_link(state);
  });
  auto reply = co_await scope.core().connect(id);
  if (!reply) {
    scope.apply([&](State& state) { fail(state, reply.error(), id); });
    co_return;
  }
  // The reply may leave out the device; the id asked for then stands in when marking the list and
  // reading the details.
  std::string connected = reply->device_id.value_or(id);
  scope.apply([&](State& state) {
    state.shown.connection = *reply;
    state.shown.devices = mark_connected(std::move(state.shown.devices), connected);
  });
  co_await read_details(scope, connected);
}

Task<void> run_disconnect(Scope scope) {
  scope.apply([](State& state) {
    // Set before the first wait, so whatever runs while the two calls below are pending already
    // sees that the user wanted this.
    state.manual_disconnect = true;
    clear_run(state);
  });
  auto forgotten = co_await scope.start().forget();
  // Awaited before either outcome is looked at: a failed forget does not keep the sensor from
  // being dropped, and both failures get recorded.
  auto dropped = co_await scope.core().disconnect();
  scope.apply([&](State& state) {
    for (const auto* outcome : {&forgotten, &dropped})
      if (!*outcome) record_failure(state, outcome->error());
    state.shown.connection = {"Disconnected", std::nullopt, kManualDisconnect};
    clear_link(state);
    state.shown.devices = Json::array();
    state.shown.device.reset();
  });
}

Task<void> run_start(Scope scope) {
  if (co_await take_up_stream(scope)) co_return;
  auto target = co_await scope.start().take_start_target();
  // Awaiting the target gave the user time to begin something else, which the search must not
  // override. Without a target the state stays untouched.
  if (!target || !idle(scope.state())) co_return;
  scope.apply([&](State& state) { state.target = device_record(target->id, target->name); });
  co_await run_reconnection(scope, target->id, start_search_plan(*target));
}

}  // namespace quellmora::session
