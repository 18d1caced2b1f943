#include "outputs/live_state.hpp"
#include "events/event_names.hpp"

#include <gtest/gtest.h>

using namespace quellmora;
using namespace quellmora::outputs;

namespace {

Json sample(int bpm, std::uint64_t at = 1000, const char* device = "dev-1") {
  return {{"bpm", bpm}, {"timestamp_ms", at}, {"device_id", device}};
}

Json link_state(const char* state, const char* device = "dev-1") {
  return {{"state", state}, {"device_id", device}, {"message", nullptr}};
}

}  // namespace

TEST(LiveState, ValueIsCurrentUntilTheLinkEndsAsOnTheOverlay) {
  struct Step {
    const char* event;
    Json payload;
    Change change;
    const char* text;
  };
  const Step steps[] = {
      {events::kConnectionState, link_state("Connecting"), Change::kConnection, "--"},
      {events::kConnectionState, link_state("Subscribed"), Change::kConnection, "--"},
      {events::kHeartRate, sample(72), Change::kSample, "72"},
      {events::kConnectionState, link_state("Connecting"), Change::kConnection, "72"},
      {events::kHeartRate, sample(180), Change::kSample, "180"},
      {events::kConnectionState, link_state("Disconnected"), Change::kConnection, "--"},
      {events::kHeartRate, sample(65), Change::kSample, "65"},
      {events::kConnectionState, link_state("Failed"), Change::kConnection, "--"},
      {events::kHeartRate, sample(66), Change::kSample, "66"},
      {events::kConnectionState, link_state("Idle"), Change::kConnection, "--"},
      {"ble://error", Json("no adapter"), Change::kNone, "--"},
      {events::kHeartRate, Json{{"bpm", "72"}}, Change::kNone, "--"},
      {events::kConnectionState, Json::array(), Change::kNone, "--"},
  };
  LiveState state;
  for (const auto& step : steps) {
    EXPECT_EQ(apply_event(state, step.event, step.payload), step.change) << step.payload.dump();
    EXPECT_EQ(text_value(state), step.text) << step.payload.dump();
  }
}

namespace {

// The session's whole snapshot, as far as the outputs read it.
Json session_snapshot(Json devices, Json battery) {
  return {{"type", "snapshot"}, {"devices", std::move(devices)}, {"battery", std::move(battery)}};
}

}  // namespace

TEST(LiveState, SnapshotNamesTheDeviceAndItsBatteryFromTheSessionSnapshot) {
  LiveState state;
  apply_event(state, events::kDeviceFound, {{"id", "dev-1"}, {"name", "Polar H10"}});
  apply_event(state, events::kConnectionState, link_state("Subscribed"));
  apply_event(state, events::kSessionSnapshot,
              session_snapshot(Json::array(), {{"device_id", "dev-1"}, {"level", 85}}));
  apply_event(state, events::kSessionSnapshot,
              session_snapshot(Json::array(), {{"device_id", "other"}, {"level", 5}}));
  // A sample delta carries no battery.
  apply_event(state, events::kSessionSnapshot,
              {{"type", "sample"}, {"battery", {{"device_id", "dev-1"}, {"level", 1}}}});
  apply_event(state, events::kHeartRate, sample(72, 1700000000123));
  EXPECT_EQ(to_json(state).dump(),
            R"({"bpm":72,"timestamp_ms":1700000000123,"connection_state":"Subscribed",)"
            R"("device_id":"dev-1","device_name":"Polar H10","battery":85})");

  // Another device: its own name from the device list, no battery until it is read.
  apply_event(state, events::kSessionSnapshot,
              session_snapshot(Json::array({{{"id", "dev-2"}, {"name", "Band"}}}), nullptr));
  apply_event(state, events::kConnectionState, link_state("Disconnected"));
  apply_event(state, events::kConnectionState, link_state("Connecting", "dev-2"));
  EXPECT_EQ(to_json(state).dump(),
            R"({"bpm":null,"timestamp_ms":null,"connection_state":"Connecting",)"
            R"("device_id":"dev-2","device_name":"Band","battery":null})");
}
