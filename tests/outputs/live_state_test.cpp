/*
 * Feeds session messages, built by the fixtures, into a LiveState and checks what the outputs
 * would show from it. apply_session changes the state and says what kind of change it was;
 * text_value, to_json and rmssd_ms then read the same state. Because the state builds up from
 * message to message, the order of the steps is part of each test. A rate is shown only while the
 * link is subscribed, the data is not stale and the sensor is worn; otherwise the text is "--" and
 * the JSON value is null.
 */
#include "outputs/live_state.hpp"

#include <gtest/gtest.h>

#include "session_messages.hpp"

using namespace quellmora;
using namespace quellmora::outputs;
using fixture::delta;
using fixture::on_link;
using fixture::sample;
using fixture::whole;

namespace {

// Works on its own copy, so one base snapshot can serve several steps. The change is a plain
// function pointer, so only lambdas without captures fit.
session::Snapshot with(session::Snapshot snapshot, void (*change)(session::Snapshot&)) {
  change(snapshot);
  return snapshot;
}

}  // namespace

TEST(LiveState, ValueIsCurrentOnlyWhileTheStreamIsLiveFreshAndWorn) {
  struct Step {
    const char* what;
    Json published;
    Change change;
    const char* text;
  };
  auto live = on_link("Subscribed", sample(72));
  // All steps run on one state, so each expected change is relative to the step before. The same
  // snapshot sent twice gives kNone the second time, and the stale one gives kConnection although
  // the link is still "Subscribed", because the value disappears.
  const Step steps[] = {
      {"idle", whole(session::Snapshot{}), Change::kNone, "--"},
      {"connecting", whole(on_link("Connecting")), Change::kConnection, "--"},
      {"live, no sample yet", whole(on_link("Subscribed")), Change::kConnection, "--"},
      {"a sample", delta(live), Change::kSample, "72"},
      {"the same again", whole(live), Change::kNone, "72"},
      {"stale", whole(with(live, [](auto& s) { s.stale = true; })), Change::kConnection, "--"},
      {"a fresh sample", delta(on_link("Subscribed", sample(75))), Change::kSample, "75"},
      {"not worn",
       delta(with(on_link("Subscribed", sample(40, "off")), [](auto& s) { s.worn = false; })),
       Change::kSample, "--"},
      {"worn again", delta(on_link("Subscribed", sample(76, "on"))), Change::kSample, "76"},
      {"a battery read",
       whole(with(on_link("Subscribed", sample(76, "on")),
                  [](auto& s) {
                    // A new battery level alone is reported as kConnection, and the rate of 76
                    // stays on show.
                    s.battery = Json{{"device_id", "dev-1"}, {"level", 85}};
                  })),
       Change::kConnection, "76"},
      {"reconnecting with the last sample kept", whole(on_link("Connecting", sample(76))),
       Change::kConnection, "--"},
      {"a delta without a rate", Json{{"type", "sample"}, {"sample", nullptr}}, Change::kNone,
       "--"},
      {"not a message of the session", Json::array(), Change::kNone, "--"},
      {"disconnected", whole(on_link("Disconnected")), Change::kConnection, "--"},
  };
  LiveState state;
  for (const auto& step : steps) {
    EXPECT_EQ(apply_session(state, step.published), step.change) << step.what;
    EXPECT_EQ(text_value(state), step.text) << step.what;
  }
}

TEST(LiveState, TheApiCarriesTheSampleItsRrContactAndTheSessionsFigures) {
  // The RR figures go in as 1/1024 s and come out as whole milliseconds: 1024 gives 1000, 1100
  // gives 1074.2 and so 1074, and 1 gives 0.98 and so 1.
  auto live = on_link("Subscribed", sample(72, "on", {1024, 1100, 1}));
  live.battery = Json{{"device_id", "dev-1"}, {"level", 85}};
  live.energy_kj_session = 12;
  live.hrv = fixture::available_hrv(41.25);
  LiveState state;
  apply_session(state, whole(live));
  EXPECT_EQ(to_json(state).dump(),
            R"({"bpm":72,"timestamp_ms":1700000000072,"connection_state":"Subscribed",)"
            R"("device_id":"dev-1","device_name":"Polar H10","battery":85,)"
            R"("rr_ms":[1000,1074,1],"contact":"on","energy_kj":12,)"
            R"("hrv":{"state":"available","beats":30,"excluded_percent":0.0,"rmssd_ms":41.3,)"
            R"("sdnn_ms":20.0,"pnn50_percent":10.0,"mean_bpm":60.0}})");
  // The 41.25 put in above reads as 41.3 here and in the JSON: one decimal, rounded.
  EXPECT_EQ(rmssd_ms(state), 41.3);

  // Off the skin: no value and no RR, but the contact, the energy and the figures stay.
  live.samples.back() = sample(50, "off", {700});
  // The sample itself has a rate of 50 and an RR of 700; neither may show up below.
  live.worn = false;
  apply_session(state, delta(live));
  EXPECT_EQ(to_json(state).dump(),
            R"({"bpm":null,"timestamp_ms":null,"connection_state":"Subscribed",)"
            R"("device_id":"dev-1","device_name":"Polar H10","battery":85,)"
            R"("rr_ms":[],"contact":"off","energy_kj":12,)"
            R"("hrv":{"state":"available","beats":30,"excluded_percent":0.0,"rmssd_ms":41.3,)"
            R"("sdnn_ms":20.0,"pnn50_percent":10.0,"mean_bpm":60.0}})");

  // The link ends: the session keeps nothing of it, nor do the outputs.
  apply_session(state, whole(on_link("Disconnected")));
  // The device's id and name are still given after the link ends, while everything measured over
  // it is null.
  EXPECT_EQ(to_json(state).dump(),
            R"({"bpm":null,"timestamp_ms":null,"connection_state":"Disconnected",)"
            R"("device_id":"dev-1","device_name":"Polar H10","battery":null,)"
            R"("rr_ms":[],"contact":null,"energy_kj":null,"hrv":null})");
}
