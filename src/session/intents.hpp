#pragma once
// What the session is asked to do: the user's actions, and the events the Bluetooth core reports.
// A user's intent supersedes whatever the session was doing; the core's events never do.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ble/records.hpp"

namespace quellmora::session {

using Json = ble::Json;

struct ScanIntent {};
struct StopScanIntent {};
// `device`: the record of the device list (a BleDevice's JSON form).
struct ConnectIntent {
  Json device;
};
struct DisconnectIntent {};
// The search for the start sensor, or taking up a stream the core already has. Once per run.
struct StartIntent {};

struct LinkRecord {
  ble::ConnectionStatePayload record;
};
// The core's heart-rate sample, kept whole as the core sent it.
struct SampleReport {
  Json sample;
};
struct CoreError {
  std::string text;
};

using Intent = std::variant<ScanIntent, StopScanIntent, ConnectIntent, DisconnectIntent,
                            StartIntent, LinkRecord, SampleReport, CoreError>;

// The core's event as an intent: "ble://connection-state", "ble://heart-rate" and "ble://error";
// none for other events and for payloads that are not of their event's shape.
std::optional<Intent> intent_of_event(std::string_view event, const Json& payload);

// A connection record as the core writes it, or none.
std::optional<ble::ConnectionStatePayload> read_connection_record(const Json& value);

}  // namespace quellmora::session
