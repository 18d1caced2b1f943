/*
 * Turns published session messages into a LiveState, and that state into JSON or text for the
 * outputs. A snapshot builds the state anew, while a sample changes only what take_sample() writes
 * and leaves connection, device and battery as they were. apply_session() works on a separate
 * state and replaces the caller's only if the message counts; its result says what kind of change
 * it was.
 */
#include "outputs/live_state.hpp"

#include "platform/json_fields.hpp"

namespace quellmora::outputs {
namespace {

using json::boolean_or;
using json::member;

std::optional<std::string> text_of(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A whole number in [0, max], whichever JSON integer kind carries it.
std::optional<std::int64_t> whole_number(const Json& value, std::int64_t max) {
  if (!value.is_number_integer()) return std::nullopt;
  // An unsigned value above INT64_MAX turns negative here, so the range check below rejects it
  // too.
  auto number = value.get<std::int64_t>();
  if (number < 0 || number > max) return std::nullopt;
  return number;
}

// 1/1024 s to the nearest millisecond.
std::uint32_t rr_ms_of(std::int64_t rr_1024) {
  // Adding half of 1024 rounds to nearest: 700 gives 700512 / 1024 = 684, where the exact value is
  // 683.6.
  return static_cast<std::uint32_t>((rr_1024 * 1000 + 512) / 1024);
}

// The sample of a published message and what came with it; whether it had a valid rate.
bool take_sample(LiveState& state, const Json& sample, const Json& published) {
  // Reads the state's own connection, so connection_state must be set before this function is
  // called.
  bool live = state.connection_state == "Subscribed";
  auto bpm = whole_number(member(sample, "bpm"), 0xffff);
  const Json& energy = member(published, "energy_kj_session");
  state.energy_kj =
      energy.is_number_unsigned() ? std::optional(energy.get<std::uint64_t>()) : std::nullopt;
  state.hrv = member(published, "hrv").is_object() ? member(published, "hrv") : Json(nullptr);
  state.contact = live && bpm ? text_of(sample, "contact") : std::nullopt;
  // A missing "stale" counts as false and a missing "worn" as true, so a message without them is
  // current.
  bool current = live && bpm && !boolean_or(member(published, "stale"), false) &&
                 boolean_or(member(published, "worn"), true);
  // Cleared first, so that a stale or unworn sample does not leave the previous rate showing.
  state.bpm.reset();
  state.timestamp_ms = 0;
  state.rr_ms.clear();
  // True for a valid rate that is not current: the caller must still take the cleared state over.
  if (!current) return bpm.has_value();
  state.bpm = static_cast<std::uint16_t>(*bpm);
  state.timestamp_ms = whole_number(member(sample, "timestamp_ms"), INT64_MAX).value_or(0);
  const Json& rr = member(sample, "rr_1024");
  // An interval out of range is skipped alone; the others are kept.
  if (rr.is_array())
    for (const auto& value : rr)
      if (auto interval = whole_number(value, 0xffff)) state.rr_ms.push_back(rr_ms_of(*interval));
  return true;
}

LiveState from_snapshot(const Json& snapshot) {
  LiveState state;
  const Json& connection = member(snapshot, "connection");
  state.connection_state = text_of(connection, "state").value_or("Idle");
  const Json& device = member(snapshot, "device");
  state.device_id = text_of(connection, "device_id");
  if (!state.device_id) state.device_id = text_of(device, "id");
  // The name is used only if it belongs to the connected device: connected to "B" with device "A"
  // described, no name is shown.
  if (state.device_id && text_of(device, "id") == state.device_id)
    state.device_name = text_of(device, "name");
  const Json& battery = member(snapshot, "battery");
  if (auto level = whole_number(member(battery, "level"), 100))
    state.battery = static_cast<int>(*level);
  // Comes after connection_state is set. The result is ignored, as a snapshot without a sample is
  // still a valid state.
  take_sample(state, member(snapshot, "last_sample"), snapshot);
  return state;
}

}  // namespace

Change apply_session(LiveState& state, const Json& published) {
  auto type = text_of(published, "type");
  if (type == "snapshot") {
    LiveState next = from_snapshot(published);
    // A repeated snapshot that changes nothing is reported as no change.
    if (next == state) return Change::kNone;
    state = std::move(next);
    return Change::kConnection;
  }
  if (type != "sample") return Change::kNone;
  // A copy, because take_sample() overwrites energy and HRV even when it then finds no valid rate.
  LiveState next = state;
  if (!take_sample(next, member(published, "sample"), published)) return Change::kNone;
  state = std::move(next);
  return Change::kSample;
}

Json to_json(const LiveState& state) {
  auto or_null = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
  Json json = Json::object();
  json["bpm"] = or_null(state.bpm);
  // Null without a rate, so that the stored 0 is not read as a time.
  json["timestamp_ms"] = state.bpm ? Json(state.timestamp_ms) : Json(nullptr);
  json["connection_state"] = state.connection_state;
  json["device_id"] = or_null(state.device_id);
  json["device_name"] = or_null(state.device_name);
  json["battery"] = or_null(state.battery);
  json["rr_ms"] = state.rr_ms;
  json["contact"] = or_null(state.contact);
  json["energy_kj"] = or_null(state.energy_kj);
  json["hrv"] = state.hrv;
  return json;
}

std::string text_value(const LiveState& state) {
  return state.bpm ? std::to_string(*state.bpm) : "--";
}

std::optional<double> rmssd_ms(const LiveState& state) {
  const Json& rmssd = member(state.hrv, "rmssd_ms");
  if (!rmssd.is_number()) return std::nullopt;
  return rmssd.get<double>();
}

}  // namespace quellmora::outputs
