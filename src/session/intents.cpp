/*
 * Checks JSON from the Bluetooth core and turns it into typed intents. The event's name selects
 * the expected shape, and a payload of another shape yields nothing.
 */
#include "session/intents.hpp"

#include "events/event_names.hpp"

namespace quellmora::session {
namespace {

std::optional<std::string> optional_text(const Json& object, const char* key) {
  auto found = object.find(key);
  // A missing, null or non-text field reads as absent, so it does not spoil the whole record.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<ble::ConnectionStatePayload> read_connection_record(const Json& value) {
  // The order matters: operator[] on a const object requires the key to exist.
  if (!value.is_object() || !value.contains("state") || !value["state"].is_string())
    return std::nullopt;
  return ble::ConnectionStatePayload{value["state"].get<std::string>(),
                                     optional_text(value, "device_id"),
                                     optional_text(value, "message")};
}

std::optional<Intent> intent_of_event(std::string_view event, const Json& payload) {
  if (event == events::kConnectionState) {
    if (auto record = read_connection_record(payload)) return LinkRecord{std::move(*record)};
  } else if (event == events::kHeartRate) {
    // A fraction such as 72.5 passes here too, as the sample is kept whole.
    if (payload.is_object() && payload.contains("bpm") && payload["bpm"].is_number())
      return SampleReport{payload};
  } else if (event == events::kError) {
    if (payload.is_string()) return CoreError{payload.get<std::string>()};
  }
  return std::nullopt;
}

}  // namespace quellmora::session
