// Connection records and errors the core sends on its own, whatever the session is doing.
#include <algorithm>

#include "session_rig.hpp"

namespace quellmora::session::testing {
namespace {

// A connection record as an intent; posting it to the session goes past ForwardingApp and its held
// queue.
LinkRecord link(std::string state, std::optional<std::string> id,
                std::optional<std::string> message = std::nullopt) {
  return {{std::move(state), std::move(id), std::move(message)}};
}

TEST(SessionRecords, AStrayScanningRecordAfterAConnectWentLiveLeavesTheStream) {
  Live rig;
  // The scan is replaced while the core is still starting it.
  auto starting = rig.gate();
  rig.adapter->script().hold(ble::memory::AdapterOp::kStartScan, starting);
  rig.post(ScanIntent{});
  rig.go_live(rig.a);
  rig.post(link("Scanning", std::nullopt, kScanningText));
  starting->open();
  // Long enough for a scan or reconnection wrongly set off by the record to show. The battery
  // level must have survived as well.
  rig.time->advance(40s);
  EXPECT_TRUE(rig.live()) << rig.state().dump();
  EXPECT_EQ(rig.state()["battery"]["level"], 41);
}

TEST(SessionRecords, TheReconnectionsOwnSearchNeverShowsAsAScan) {
  Live rig;
  rig.go_live(rig.a);
  // Marks where the loss begins in the published messages, since a Scanning shown for a moment
  // would be gone from the final state.
  std::size_t lost_at = rig.published.size();
  // Out of reach before the drop, or the first connect would succeed and no search would run.
  rig.away(rig.a);
  rig.drop_link(rig.a);
  // Inside the search's first 600 ms, after the core said "Scanning".
  rig.time->advance(300ms);
  EXPECT_EQ(rig.connection(),
            SessionRig::record("Connecting", rig.a->id(), "Auto reconnecting (1/12)"));
  rig.time->advance(1700ms);
  rig.back(rig.a);
  rig.time->advance(kReconnectPause);
  ASSERT_TRUE(rig.live());
  for (std::size_t i = lost_at; i < rig.published.size(); ++i) {
    const auto& shown = rig.published[i];
    if (shown["type"] != "snapshot") continue;
    EXPECT_NE(shown["connection"]["state"], "Scanning") << shown.dump();
    EXPECT_TRUE(shown["start_search"].is_null()) << shown.dump();
  }
}

// Each case ends a stream with a "Disconnected" record that must not start a reconnection; the
// next loss the user did not ask for reconnects at once.
TEST(SessionRecords, RecordsThatStartNoReconnection) {
  // act ends the stream, and connection is the record that must still stand 30 s later.
  struct Case {
    const char* name;
    std::function<void(Live&)> act;
    Json connection;
  };
  const std::string lost_text = "连接已断开";
  const Case cases[] = {
      {"a record without a device", [](Live& rig) { rig.post(link("Disconnected", std::nullopt)); },
       ble::to_json(ble::ConnectionStatePayload{"Disconnected", std::nullopt, std::nullopt})},
      {"the user's disconnect, a loss record before the core answers",
       [&](Live& rig) {
         // The core's answer waits at the gate, so the loss record arrives while the session is
         // still waiting for its own disconnect.
         auto answering = rig.gate();
         rig.a->script().hold(PeripheralOp::kDisconnect, answering);
         rig.post(DisconnectIntent{});
         rig.post(link("Disconnected", rig.a->id(), lost_text));
         answering->open();
         rig.time->settle();
       },
       SessionRig::record("Disconnected", {}, kManualDisconnect)},
      {"the user's disconnect, a loss record after the command returned",
       [&](Live& rig) {
         // The core's own records of the disconnect come after the session took its answer.
         rig.app->holding = true;
         rig.post(DisconnectIntent{});
         // The core's events are still held, so this text comes from the command's answer and not
         // from a record.
         EXPECT_EQ(rig.message(), kManualDisconnect);
         rig.post(link("Disconnected", rig.a->id(), lost_text));
         rig.app->release();
         rig.time->settle();
       },
       SessionRig::record("Disconnected", {}, kManualDisconnect)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Live rig;
    rig.go_live(rig.a);
    // One sample, so that the empty list checked below shows that it was cleared.
    rig.beat(rig.a, 70);
    int connects = rig.connects(rig.a);
    c.act(rig);
    rig.time->advance(30s);
    auto state = rig.state();
    EXPECT_EQ(rig.connects(rig.a), connects);
    EXPECT_EQ(state["connection"], c.connection);
    EXPECT_TRUE(state["samples"].empty());
    EXPECT_TRUE(state["battery"].is_null());
    EXPECT_TRUE(state["reconnection"].is_null());

    // A loss of A with no request of the user's to explain it. Whatever kept the reconnection off
    // must not outlast the loss it was for.
    std::size_t lost_at = rig.published.size();
    rig.post(link("Disconnected", rig.a->id(), lost_text));
    auto attempt = SessionRig::record("Connecting", rig.a->id(), "Auto reconnecting (1/12)");
    // A is in reach, so the attempt has succeeded by now, and its record has to be looked for
    // among the messages already published.
    EXPECT_TRUE(std::any_of(rig.published.begin() + lost_at, rig.published.end(),
                            [&](const Json& shown) { return shown["connection"] == attempt; }));
    EXPECT_TRUE(rig.live()) << rig.state().dump();
  }
}

TEST(SessionRecords, ACoreErrorWhileLiveEndsInFailedWithItsText) {
  Live rig;
  rig.go_live(rig.a);
  // Goes the way of a core event, through ForwardingApp and intent_of_event; the text must end up
  // both in the connection record and in last_error.
  rig.app->emit(events::kError, Json("蓝牙适配器已关闭"));
  rig.time->settle();
  EXPECT_FALSE(rig.live());
  EXPECT_EQ(rig.connection(), SessionRig::record("Failed", {}, "蓝牙适配器已关闭"));
  EXPECT_EQ(rig.state()["last_error"], "蓝牙适配器已关闭");
}

}  // namespace
}  // namespace quellmora::session::testing
