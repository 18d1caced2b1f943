#include "outputs/live_state.hpp"
#include "events/event_names.hpp"

#include <array>

namespace quellmora::outputs {
namespace {

// After these no sample is current any more; "Connecting" and "Subscribed" keep the value, as on
// the overlay.
constexpr std::array<std::string_view, 3> kEndedStates = {"Disconnected", "Failed", "Idle"};

bool is_ended(std::string_view state) {
  for (auto ended : kEndedStates)
    if (state == ended) return true;
  return false;
}

std::optional<std::string> text_of(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A whole number in [0, max], whichever JSON integer kind carries it.
std::optional<int> whole_number(const Json& object, const char* key, int max) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  auto value = found->get<std::int64_t>();
  if (value < 0 || value > max) return std::nullopt;
  return static_cast<int>(value);
}

void remember_name(LiveState& state, const Json& device) {
  auto id = text_of(device, "id");
  auto name = text_of(device, "name");
  if (id && name) state.device_names[*id] = *name;
}

void switch_device(LiveState& state, const std::optional<std::string>& device_id) {
  if (!device_id || device_id == state.device_id) return;
  state.device_id = device_id;
  state.battery.reset();
}

Change apply_sample(LiveState& state, const Json& sample) {
  auto bpm = whole_number(sample, "bpm", 0xffff);
  if (!bpm) return Change::kNone;
  switch_device(state, text_of(sample, "device_id"));
  state.bpm = static_cast<std::uint16_t>(*bpm);
  state.timestamp_ms = sample.value("timestamp_ms", std::uint64_t{0});
  return Change::kSample;
}

Change apply_connection(LiveState& state, const Json& record) {
  auto connection_state = text_of(record, "state");
  if (!connection_state) return Change::kNone;
  state.connection_state = *connection_state;
  switch_device(state, text_of(record, "device_id"));
  if (is_ended(*connection_state)) state.bpm.reset();
  return Change::kConnection;
}

// The session's whole snapshot names the devices it lists and reads the battery of the live one.
void apply_snapshot(LiveState& state, const Json& snapshot) {
  if (!snapshot.is_object() || snapshot.value("type", "") != "snapshot") return;
  if (auto devices = snapshot.find("devices"); devices != snapshot.end() && devices->is_array())
    for (const auto& device : *devices) remember_name(state, device);
  if (auto device = snapshot.find("device"); device != snapshot.end())
    remember_name(state, *device);
  auto battery = snapshot.find("battery");
  if (battery == snapshot.end()) return;
  auto level = whole_number(*battery, "level", 100);
  if (level && text_of(*battery, "device_id") == state.device_id) state.battery = level;
}

}  // namespace

std::optional<std::string> LiveState::device_name() const {
  if (!device_id) return std::nullopt;
  auto found = device_names.find(*device_id);
  if (found == device_names.end()) return std::nullopt;
  return found->second;
}

Change apply_event(LiveState& state, std::string_view event, const Json& payload) {
  if (event == events::kHeartRate) return apply_sample(state, payload);
  if (event == events::kConnectionState) return apply_connection(state, payload);
  if (event == events::kDeviceFound) remember_name(state, payload);
  if (event == events::kSessionSnapshot) apply_snapshot(state, payload);
  return Change::kNone;
}

Json to_json(const LiveState& state) {
  Json json = Json::object();
  json["bpm"] = state.bpm ? Json(*state.bpm) : Json(nullptr);
  json["timestamp_ms"] = state.bpm ? Json(state.timestamp_ms) : Json(nullptr);
  json["connection_state"] = state.connection_state;
  json["device_id"] = state.device_id ? Json(*state.device_id) : Json(nullptr);
  auto name = state.device_name();
  json["device_name"] = name ? Json(*name) : Json(nullptr);
  json["battery"] = state.battery ? Json(*state.battery) : Json(nullptr);
  return json;
}

std::string text_value(const LiveState& state) {
  return state.bpm ? std::to_string(*state.bpm) : "--";
}

}  // namespace quellmora::outputs
