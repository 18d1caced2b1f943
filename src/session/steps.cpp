/*
 * Reads and edits device records and the shown state for the session and its operations. The list
 * helpers return a new list that the caller must store, while the record and clear helpers edit
 * the state in place, so they belong inside a change step. read_details() awaits both reads first
 * and then applies them in one step.
 */
#include "session/steps.hpp"

namespace quellmora::session {
namespace {

// A missing key, a null or another type all read as empty text.
std::string text_at(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string device_id(const Json& device) {
  return text_at(device, "id");
}

std::string device_name(const Json& device) {
  return text_at(device, "name");
}

Json device_record(const std::string& id, const std::string& name) {
  ble::BleDevice device;
  device.id = id;
  if (!name.empty()) device.name = name;
  device.has_heart_rate_service = true;
  return ble::to_json(device);
}

Json mark_connected(Json devices, const std::optional<std::string>& connected_id) {
  // An empty optional equals no id, so passing none marks every device as not connected.
  for (auto& device : devices) device["is_connected"] = connected_id == device_id(device);
  return devices;
}

Json listed_with_target(const State& state, const std::string& connected_id) {
  Json devices = state.shown.devices;
  for (const auto& device : devices)
    if (device_id(device) == connected_id) return devices;
  // The target joins only if it is the connected device, so state.target must be set before the
  // call, as take_link() does.
  if (state.target && device_id(*state.target) == connected_id) devices.push_back(*state.target);
  return devices;
}

void record_failure(State& state, const std::string& text) {
  state.shown.last_error = text;
}

void clear_run(State& state) {
  state.shown.start_search.reset();
  state.shown.keep_trying = false;
  state.shown.reconnection.reset();
}

void clear_link(State& state) {
  state.shown.samples.clear();
  state.shown.last_sample_at.reset();
  state.shown.battery.reset();
  state.shown.device_info.reset();
  // Also clears the figures in the snapshot and sets worn back to true.
  state.stream.reset(state.shown);
}

Task<void> read_details(Scope scope, std::string device_id) {
  auto battery = co_await scope.core().read_battery(device_id);
  auto info = co_await scope.core().read_device_info(device_id);
  scope.apply([&](State& state) {
    // Failures are recorded before the device check, so they show even when the results are
    // dropped; if both fail, the second text stays.
    for (const auto* read : {&battery, &info})
      if (!*read) record_failure(state, read->error());
    const auto& connection = state.shown.connection;
    // A connection without an id counts as the same device.
    bool same_device = state.shown.live() && connection.device_id.value_or(device_id) == device_id;
    if (!same_device) return;
    state.shown.battery = battery ? std::optional(*battery) : std::nullopt;
    state.shown.device_info = info ? std::optional(*info) : std::nullopt;
  });
}

}  // namespace quellmora::session
