#pragma once
// Steps that several operations of the session share.
#include <optional>
#include <string>

#include "session/operation.hpp"

namespace quellmora::session {

// The id and name of a device record; empty when missing.
std::string device_id(const Json& device);
std::string device_name(const Json& device);
// A device record for a sensor known only by id and name (the start target).
Json device_record(const std::string& id, const std::string& name);

// The list with only `connected_id` (none: no device) marked connected.
Json mark_connected(Json devices, const std::optional<std::string>& connected_id);
// Linked without a search (at start nothing is listed yet), the target joins the list so that
// the live view can name it.
Json listed_with_target(const State& state, const std::string& connected_id);

void record_failure(State& state, const std::string& text);
// A new operation ends any reconnection run's place in the scan card.
void clear_run(State& state);
// The link is gone: no samples, details, figures or stale flag of it remain.
void clear_link(State& state);

// Reads battery and device information of `device_id`; they land only while the operation is
// current and that device is the one streaming, so a slow read never shows one sensor's battery
// beside another.
Task<void> read_details(Scope scope, std::string device_id);

}  // namespace quellmora::session
