// The outputs on their own thread, as the app runs them: settings from the store, events in,
// and what a text source, an OSC receiver, an HTTP client and a WebSocket client see.
#include "outputs/outputs.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "outputs/http_server.hpp"
#include "polling.hpp"
#include "session_messages.hpp"
#include "soup_client.hpp"

using namespace quellmora;
using namespace quellmora::outputs;
using probe::eventually;
using probe::read_file;
namespace fs = std::filesystem;

namespace {

// A loopback TCP socket bound to a port the system picked; listening keeps the port taken.
struct PortHolder {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  PortHolder() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 1);
    // Binding to port 0 let the system choose, so the number has to be read back from the socket.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~PortHolder() { release(); }
  // Can be called more than once: fd becomes -1, so the destructor does not close a number that
  // may belong to another file by then.
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The number is copied into the result before the holder's destructor closes the socket, so the
// caller gets a port it can bind itself.
std::uint16_t free_port() {
  PortHolder holder;
  return holder.port;
}

const std::string kPage = "<!doctype html><script src=\"./assets/browser-source.js\"></script>";

// Knows the app's own script as well, so a 404 for "/assets/index.js" shows that the server
// refuses it and not that the asset does not exist.
std::optional<Asset> test_assets(std::string_view path) {
  if (path == "/browser-source.html") return Asset{"text/html", kPage};
  if (path == "/assets/browser-source.js") return Asset{"text/javascript", "draw();"};
  if (path == "/assets/index.js") return Asset{"text/javascript", "the app itself"};
  return std::nullopt;
}

// The members are initialized in this order and depend on it: the store needs the folder, and
// start() needs both. The process id and the test's name keep the folders of tests running side by
// side apart.
struct OutputsRig {
  fs::path folder =
      fs::temp_directory_path() / ("outputs-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<settings::SettingsStore> store =
      std::make_shared<settings::SettingsStore>(folder / "settings.json");
  std::unique_ptr<Outputs> outputs = start();

  OutputsRig() = default;
  // The outputs go first, because they could still write their files while the folder is being
  // removed.
  ~OutputsRig() {
    outputs.reset();
    fs::remove_all(folder);
  }
  // Every call builds new outputs on the same store and folder, which lets a test play a restart
  // of the app.
  std::unique_ptr<Outputs> start() {
    auto started = std::make_unique<Outputs>(OutputsOptions{
        .store = store, .assets = test_assets, .default_text_file = folder / "hr.txt"});
    started->start();
    return started;
  }
  // Returns the state after the settings were applied, with bad values already repaired. A refusal
  // fails the test and gives a null Json.
  Json apply(Json settings) {
    auto applied = outputs->apply_settings(settings);
    EXPECT_TRUE(applied) << (applied ? "" : applied.error());
    return applied ? *applied : Json();
  }
  // Sends a whole snapshot that holds no sample; sample() below sends a delta on a subscribed link
  // instead.
  void link(const char* state) { outputs->show_session(fixture::whole(fixture::on_link(state))); }
  void sample(int bpm) {
    outputs->show_session(fixture::delta(fixture::on_link("Subscribed", fixture::sample(bpm))));
  }
};

}  // namespace

TEST(Outputs, TextFileFollowsConnectAndDisconnect) {
  OutputsRig rig;
  // Nothing here creates the "obs" folder, so the output has to make it before it can write.
  fs::path file = rig.folder / "obs" / "hr.txt";
  rig.apply({{"textFile", {{"enabled", true}, {"path", file.string()}}}});
  ASSERT_TRUE(eventually([&] { return read_file(file) == "--"; }));
  rig.link("Connecting");
  rig.link("Subscribed");
  rig.sample(72);
  // The file holds only the latest value, so 72 must be seen before 101 is sent.
  EXPECT_TRUE(eventually([&] { return read_file(file) == "72"; })) << read_file(file);
  rig.sample(101);
  EXPECT_TRUE(eventually([&] { return read_file(file) == "101"; })) << read_file(file);
  // Off the skin the sensor's figure is not the wearer's.
  auto off = fixture::on_link("Subscribed", fixture::sample(45, "off"));
  off.worn = false;
  rig.outputs->show_session(fixture::delta(off));
  EXPECT_TRUE(eventually([&] { return read_file(file) == "--"; })) << read_file(file);
  rig.outputs->show_session(
      fixture::delta(fixture::on_link("Subscribed", fixture::sample(99, "on"))));
  EXPECT_TRUE(eventually([&] { return read_file(file) == "99"; })) << read_file(file);
  rig.link("Disconnected");
  EXPECT_TRUE(eventually([&] { return read_file(file) == "--"; })) << read_file(file);
  // Only the file itself: no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(Outputs, SettingsAreRememberedAndRepaired) {
  OutputsRig rig;
  // Port 123456 is out of range and comes back as the default 9770; the text file is not mentioned
  // at all and gets the default path.
  Json state = rig.apply({{"browserSource", {{"enabled", false}, {"port", 123456}}},
                          {"osc", {{"enabled", true}, {"port", 9001}}}});
  EXPECT_EQ(state["settings"]["browserSource"]["port"], 9770);
  EXPECT_EQ(state["settings"]["textFile"]["path"], (rig.folder / "hr.txt").string());
  rig.outputs.reset();
  // A second store on the same file shows what reached the disk, not what the first one holds in
  // memory.
  auto again = std::make_shared<settings::SettingsStore>(rig.folder / "settings.json");
  EXPECT_EQ(again->section(kSettingsSection)["osc"]["port"], 9001);
  // Nothing runs before start(): a second launch of the app leaves the first one's outputs alone.
  rig.outputs = std::make_unique<Outputs>(OutputsOptions{
      .store = rig.store, .assets = test_assets, .default_text_file = rig.folder / "hr.txt"});
  // The store already says that OSC is enabled, yet the state shows it off until start() has run.
  EXPECT_EQ(rig.outputs->state()["settings"]["osc"]["enabled"], false);
  rig.outputs->start();
  EXPECT_EQ(rig.outputs->state()["settings"]["osc"]["enabled"], true);
}

namespace {

// For the types T and F the value is the type tag itself, so number stays 0 and tests compare
// types.
struct OscReceived {
  std::string path;
  std::string types;
  double number = 0;
};

struct OscListener {
  std::vector<OscReceived> received;
  // A null port lets liblo pick a free UDP port, which port() then reports.
  lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  // A null path and a null type string match every message, so handle also sees ones that a test
  // did not expect. It gets this object's address, so the listener has to stay where it is.
  OscListener() { lo_server_add_method(server, nullptr, nullptr, &OscListener::handle, this); }
  ~OscListener() { lo_server_free(server); }
  std::uint16_t port() const { return static_cast<std::uint16_t>(lo_server_get_port(server)); }
  // The count is the total since the listener was made, not the number of further messages. Each
  // round waits up to 100 ms, and after 20 seconds the function gives up and returns false.
  bool receive(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.size() < count && std::chrono::steady_clock::now() < deadline)
      lo_server_recv_noblock(server, 100);
    return received.size() >= count;
  }
  static int handle(const char* path, const char* types, lo_arg** argv, int, lo_message,
                    void* data) {
    OscReceived message{path, types};
    if (types[0] == 'i') message.number = argv[0]->i;
    if (types[0] == 'f') message.number = argv[0]->f;
    static_cast<OscListener*>(data)->received.push_back(message);
    // Zero tells liblo that the message has been dealt with.
    return 0;
  }
};

}  // namespace

TEST(Outputs, OscMessagesReachAUdpListenerAndDecode) {
  OscListener listener;
  OutputsRig rig;
  rig.apply({{"osc", {{"enabled", true}, {"port", listener.port()}}}});
  rig.link("Subscribed");
  rig.sample(72);
  rig.sample(255);
  rig.link("Disconnected");
  // Twelve messages: one for the link, five for each of the two samples and one for the
  // disconnect. So index 0 is the link, 1 to 5 belong to 72, 6 to 10 to 255, and 11 is the end.
  ASSERT_TRUE(listener.receive(12)) << listener.received.size();

  const std::string p = "/avatar/parameters/";
  auto& got = listener.received;
  EXPECT_EQ(got[0].path, p + "HeartRateConnected");
  EXPECT_EQ(got[0].types, "T");
  EXPECT_EQ(got[1].path, p + "HeartRateInt");
  EXPECT_EQ(got[1].types, "i");
  EXPECT_EQ(got[1].number, 72);
  EXPECT_EQ(got[2].path, p + "HeartRateFloat01");
  EXPECT_EQ(got[2].types, "f");
  // The rate is scaled by 255 to 0..1, so 72 gives about 0.2824. The next value stretches that to
  // -1..1, which gives about -0.4353.
  EXPECT_NEAR(got[2].number, 72.0 / 255, 1e-6);
  EXPECT_EQ(got[3].path, p + "HeartRateFloat");
  EXPECT_NEAR(got[3].number, 72.0 / 255 * 2 - 1, 1e-6);
  EXPECT_EQ(got[4].path, p + "HeartBeatToggle");
  EXPECT_EQ(got[5].path, p + "HeartRateConnected");
  EXPECT_EQ(got[5].types, "T");
  // The beat toggle flips with every sample.
  EXPECT_NE(got[4].types, got[9].types);
  // 255 is the top of the scale: the integer goes out as it is and both floats reach 1.0.
  EXPECT_EQ(got[6].number, 255);
  EXPECT_NEAR(got[7].number, 1.0, 1e-6);
  EXPECT_NEAR(got[8].number, 1.0, 1e-6);
  EXPECT_EQ(got[11].path, p + "HeartRateConnected");
  EXPECT_EQ(got[11].types, "F");
}

TEST(Outputs, OscPrefixAndNamesAreChangeable) {
  OscListener listener;
  OutputsRig rig;
  // The prefix is given without its closing slash, which the settings add. Only one name is
  // replaced.
  rig.apply({{"osc",
              {{"enabled", true},
               {"port", listener.port()},
               {"prefix", "/hr"},
               {"names", {{"bpmInt", "Bpm"}}}}}});
  rig.link("Subscribed");
  rig.sample(90);
  ASSERT_TRUE(listener.receive(2));
  // Index 0 is the message about the link, so the first figure of the sample is at index 1.
  EXPECT_EQ(listener.received[1].path, "/hr/Bpm");
}

TEST(Outputs, OscSendsRmssdWhileThereIsAFigureAndContactWhenTheSensorCanTell) {
  OscListener listener;
  OutputsRig rig;
  rig.apply(
      {{"osc", {{"enabled", true}, {"port", listener.port()}, {"names", {{"rmssd", "Hrv"}}}}}});
  // One snapshot grows through the test: samples are added to it, and the HRV figure appears only
  // with the second sample.
  auto session = fixture::on_link("Subscribed");
  rig.outputs->show_session(fixture::whole(session));
  session.samples.push_back(fixture::sample(70, "on"));
  rig.outputs->show_session(fixture::delta(session));
  session.samples.push_back(fixture::sample(71, "on"));
  session.hrv = fixture::available_hrv(42.5);
  rig.outputs->show_session(fixture::delta(session));
  session.samples.push_back(fixture::sample(40, "off"));
  session.worn = false;
  rig.outputs->show_session(fixture::delta(session));
  // One message for the link, six for the first sample, seven for the second, which adds the HRV
  // figure, and three for the last, which has no rate: 17 in all.
  ASSERT_TRUE(listener.receive(17)) << listener.received.size();

  const std::string p = "/avatar/parameters/";
  // Puts the messages from "from" up to but not including "to" on one line, as name:type without
  // the prefix, and adds the number for the types i and f. A failed comparison then shows the
  // whole run of messages at once.
  auto summary = [&](std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
      const auto& got = listener.received[i];
      text += got.path.substr(p.size()) + ":" + got.types;
      if (got.types == "i" || got.types == "f") text += "=" + std::to_string(got.number);
      text += " ";
    }
    return text;
  };
  // For 70 the floats are 70/255 = 0.274510 and twice that less 1 = -0.450980. Contact is sent as
  // 1 while the sensor reports "on".
  EXPECT_EQ(summary(1, 7),
            "HeartRateInt:i=70.000000 HeartRateFloat01:f=0.274510 HeartRateFloat:f=-0.450980 "
            "HeartBeatToggle:T HeartRateContact:i=1.000000 HeartRateConnected:T ");
  // The toggle has flipped from T to F, and the HRV figure takes its place between the toggle and
  // the contact.
  EXPECT_EQ(summary(7, 14),
            "HeartRateInt:i=71.000000 HeartRateFloat01:f=0.278431 HeartRateFloat:f=-0.443137 "
            "HeartBeatToggle:F Hrv:f=42.500000 HeartRateContact:i=1.000000 HeartRateConnected:T ");
  // Not worn: no rate, but the receiver learns the contact is lost.
  EXPECT_EQ(summary(14, 17), "Hrv:f=42.500000 HeartRateContact:i=0.000000 HeartRateConnected:T ");
}

namespace {

// The base is built first, so the outputs are already running when the constructor switches the
// server on. The state that apply() returns must say that it runs, so a test can connect at once.
struct ServerRig : OutputsRig {
  std::uint16_t port = free_port();
  std::string host = "127.0.0.1:" + std::to_string(port);
  ServerRig() {
    Json state = apply({{"browserSource", {{"enabled", true}, {"port", port}}}});
    EXPECT_EQ(state["status"]["browserSource"]["running"], true) << state.dump();
  }
};

}  // namespace

TEST(Outputs, LiveApiAnswersTheCurrentSnapshot) {
  ServerRig rig;
  auto answer = probe::http_get(rig.port, "/api/heart-rate", rig.host);
  EXPECT_EQ(answer.status, 200u);
  EXPECT_NE(answer.head.find("application/json"), std::string::npos);
  // Before any session message the API still answers 200, with a null rate.
  EXPECT_EQ(Json::parse(answer.body)["bpm"], nullptr);

  auto session = fixture::on_link("Subscribed");
  session.battery = Json{{"device_id", "dev-1"}, {"level", 85}};
  rig.outputs->show_session(fixture::whole(session));
  session.samples.push_back(fixture::sample(72, "on", {1024}));
  session.energy_kj_session = 3;
  rig.outputs->show_session(fixture::delta(session));
  Json snapshot;
  // show_session hands the message to the outputs' thread, so an early request may still get the
  // state before it; the loop asks until 72 appears.
  ASSERT_TRUE(eventually([&] {
    snapshot = Json::parse(probe::http_get(rig.port, "/api/heart-rate", rig.host).body);
    return snapshot["bpm"] == 72;
  }));
  // The battery came with the whole snapshot and the rest with the delta, and the answer joins the
  // two. The RR of 1024 reads as 1000 ms.
  EXPECT_EQ(snapshot.dump(),
            R"({"bpm":72,"timestamp_ms":1700000000072,"connection_state":"Subscribed",)"
            R"("device_id":"dev-1","device_name":"Polar H10","battery":85,)"
            R"("rr_ms":[1000],"contact":"on","energy_kj":3,"hrv":null})");
}

TEST(Outputs, ServerServesThePageWithAStrictPolicyAndNothingElseOfTheApp) {
  ServerRig rig;
  auto page = probe::http_get(rig.port, "/overlay", "localhost:" + std::to_string(rig.port));
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, kPage);
  // Only the beginning of the policy is compared, so later directives can change without breaking
  // the test.
  EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'; script-src 'self';"),
            std::string::npos)
      << page.head;
  EXPECT_EQ(probe::http_get(rig.port, "/assets/browser-source.js", rig.host).status, 200u);
  EXPECT_EQ(probe::http_get(rig.port, "/assets/index.js", rig.host).status, 404u);
  EXPECT_EQ(probe::http_get(rig.port, "/index.html", rig.host).status, 404u);
}

TEST(Outputs, ServerRefusesForeignHostsOriginsAndWrites) {
  ServerRig rig;
  std::string own = "http://" + rig.host;
  struct Case {
    std::string method, host, origin;
    unsigned status;
  };
  // Each refusal has its own status: 421 for a host that is not the server's, 403 for a foreign
  // origin and 405 for a method that writes. The last case shows that the server's own origin
  // passes.
  const Case cases[] = {
      {"GET", "attacker.example:" + std::to_string(rig.port), "", 421},
      {"GET", rig.host, "http://attacker.example", 403},
      {"POST", rig.host, "", 405},
      {"GET", rig.host, own, 200},
  };
  for (const auto& test : cases)
    EXPECT_EQ(
        probe::http_get(rig.port, "/api/heart-rate", test.host, test.origin, test.method).status,
        test.status)
        << test.method << " " << test.host << " " << test.origin;

  EXPECT_EQ(probe::websocket_upgrade(rig.port, rig.host, "http://attacker.example").status, 403u);
  // The origin is right here and only the host is wrong, so the host has to be checked on its own
  // for upgrades too.
  EXPECT_EQ(
      probe::websocket_upgrade(rig.port, "evil.example:" + std::to_string(rig.port), own).status,
      421u);
  EXPECT_EQ(probe::websocket_upgrade(rig.port, rig.host, own).status, 101u);
}

TEST(Outputs, WebSocketGreetsThenPushesEverySampleLinkChangeAndStyle) {
  ServerRig rig;
  rig.outputs->set_style({{"template", "mini"}});
  (void)rig.outputs->state();  // the style is in place before the client comes
  probe::SoupLoop loop;
  probe::WebSocketClient client(loop, rig.port, nullptr);
  // Two greetings are expected, the snapshot and then the style; a failed connection ends the wait
  // early.
  ASSERT_TRUE(loop.run_until([&] { return client.texts().size() >= 2 || client.failed(); }));
  EXPECT_EQ(Json::parse(client.texts()[0])["type"], "snapshot");
  EXPECT_EQ(client.texts()[1], R"({"type":"style","style":{"template":"mini"}})");

  rig.link("Subscribed");
  for (int bpm = 60; bpm < 70; ++bpm) rig.sample(bpm);
  rig.link("Disconnected");
  rig.outputs->set_style({{"template", "standard"}});
  // Two greetings, one link change, ten samples, one disconnect and one style make 15 texts.
  ASSERT_TRUE(loop.run_until([&] { return client.texts().size() >= 15; }));
  const auto& texts = client.texts();
  EXPECT_EQ(Json::parse(texts[2])["type"], "connection-state");
  // Sample i is text 3 + i and carries 60 + i, so a client that keeps reading gets every sample,
  // in order and none merged with the next.
  for (int i = 0; i < 10; ++i) {
    Json message = Json::parse(texts[3 + i]);
    EXPECT_EQ(message["type"], "heart-rate");
    EXPECT_EQ(message["bpm"], 60 + i);
  }
  Json ended = Json::parse(texts[13]);
  EXPECT_EQ(ended["connection_state"], "Disconnected");
  EXPECT_EQ(ended["bpm"], nullptr);
  EXPECT_EQ(Json::parse(texts[14])["style"]["template"], "standard");
}

TEST(Outputs, TheOverlayStyleIsServedAfterARestartWithNoPageOpen) {
  ServerRig rig;
  rig.outputs->set_style({{"template", "mini"}});
  rig.outputs->finish();  // writes a style still settling
  // start() runs before the assignment destroys the old outputs, so both exist for a moment; that
  // is why finish() has to come first.
  rig.outputs = rig.start();
  probe::SoupLoop loop;
  probe::WebSocketClient client(loop, rig.port, nullptr);
  ASSERT_TRUE(loop.run_until([&] { return client.texts().size() >= 2 || client.failed(); }));
  EXPECT_EQ(client.texts()[1], R"({"type":"style","style":{"template":"mini"}})");
}

TEST(Outputs, TheLastStepAtQuitLeavesNothingSayingTheValueIsLive) {
  OscListener listener;
  ServerRig rig;
  // The text file gets no path here, so it goes to hr.txt in the rig's folder. The server's
  // settings are repeated with the port it already has.
  rig.apply({{"browserSource", {{"enabled", true}, {"port", rig.port}}},
             {"textFile", {{"enabled", true}}},
             {"osc", {{"enabled", true}, {"port", listener.port()}}}});
  probe::SoupLoop loop;
  probe::WebSocketClient client(loop, rig.port, nullptr);
  ASSERT_TRUE(loop.run_until([&] { return client.texts().size() >= 2 || client.failed(); }));
  fs::path file = rig.folder / "hr.txt";
  rig.link("Subscribed");
  rig.sample(72);
  ASSERT_TRUE(eventually([&] { return read_file(file) == "72"; }));
  // One message for the link and five for the sample. Taking them now makes the next one the
  // message sent by finish().
  ASSERT_TRUE(listener.receive(6));

  rig.outputs->finish();
  // Read once, without polling: the last value must be on disk when finish() returns.
  EXPECT_EQ(read_file(file), "--");
  ASSERT_TRUE(listener.receive(7));
  EXPECT_EQ(listener.received[6].path, "/avatar/parameters/HeartRateConnected");
  EXPECT_EQ(listener.received[6].types, "F");
  // The client sees the close only while its loop runs, so the loop is driven until a close code
  // arrives.
  EXPECT_TRUE(loop.run_until([&] { return client.close_code() != 0; }));
  EXPECT_EQ(client.close_code(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY);
  // A sample still on its way at quit changes nothing.
  rig.sample(80);
  (void)rig.outputs->state();
  // The call to state() before this waits for the outputs' thread, so the late sample has been
  // handled and the check does not simply come too early.
  EXPECT_EQ(read_file(file), "--");
}

TEST(Outputs, AWebSocketClientThatStopsReadingGetsOnlyTheNewestWhenItReadsAgain) {
  ServerRig rig;
  probe::SoupLoop loop;
  probe::WebSocketClient client(loop, rig.port, nullptr);
  ASSERT_TRUE(loop.run_until([&] { return client.texts().size() >= 2 || client.failed(); }));

  // While the client's loop stands still, far more than the sockets' buffers goes out to it.
  constexpr int kStyles = 1000;
  // A thousand styles of 64 KiB are about 62 MiB. The client reads none of it meanwhile, because
  // its loop is not run.
  const std::string padding(64 * 1024, 'x');
  rig.link("Subscribed");
  for (int i = 0; i < kStyles; ++i) rig.outputs->set_style({{"n", i}, {"padding", padding}});
  for (int bpm = 60; bpm < 160; ++bpm) rig.sample(bpm);
  (void)rig.outputs->state();  // the outputs' thread has broadcast everything by now

  int styles = 0;
  Json newest_style, newest_state;
  std::size_t read = 0;
  // Takes each text once, since read keeps its place between calls, and remembers the newest style
  // and the newest other message. It is done when both are the last ones sent: n = 999 and a rate
  // of 159.
  auto take_new = [&] {
    for (; read < client.texts().size(); ++read) {
      Json message = Json::parse(client.texts()[read]);
      if (message["type"] == "style") {
        ++styles;
        newest_style = message["style"];
      } else {
        newest_state = message;
      }
    }
    return newest_style.value("n", -1) == kStyles - 1 && newest_state["bpm"] == 159;
  };
  ASSERT_TRUE(loop.run_until(take_new, std::chrono::seconds(60)));
  // Fewer than 500 of the 1000 styles may arrive, which shows that old ones are dropped for a slow
  // client and not queued.
  EXPECT_LT(styles, kStyles / 2);
}

TEST(Outputs, TakenPortIsAClearMessageAndALaterFreePortWorks) {
  OutputsRig rig;
  PortHolder taken;
  std::vector<Json> reported;
  std::mutex reported_mutex;
  // The listener can be called from another thread than the test's, so the list is locked here and
  // wherever it is read.
  rig.outputs->set_status_listener([&](const Json& status) {
    std::lock_guard lock(reported_mutex);
    reported.push_back(status);
  });
  // A taken port does not make apply() fail: the settings are accepted and the trouble is told in
  // the status.
  Json state = rig.apply({{"browserSource", {{"enabled", true}, {"port", taken.port}}}});
  const Json& source = state["status"]["browserSource"];
  EXPECT_EQ(source["running"], false);
  EXPECT_EQ(source["error"], port_taken_message(taken.port));
  // The text is written out in full as well, because the comparison with port_taken_message alone
  // would follow any change to the wording.
  EXPECT_EQ(source["error"],
            "端口 " + std::to_string(taken.port) + " 已被占用，请换一个端口或关闭占用它的程序");
  {
    std::lock_guard lock(reported_mutex);
    ASSERT_FALSE(reported.empty());
    // What the listener heard last and what apply_settings returned must tell the same story.
    EXPECT_EQ(reported.back()["status"], state["status"]);
  }
  // The other outputs go on; freeing the port and switching again starts the server.
  taken.release();
  // Switching off and on again makes the server try the port once more, now that nobody holds it.
  rig.apply({{"browserSource", {{"enabled", false}, {"port", taken.port}}}});
  state = rig.apply({{"browserSource", {{"enabled", true}, {"port", taken.port}}}});
  EXPECT_EQ(state["status"]["browserSource"]["running"], true);
  EXPECT_EQ(state["status"]["browserSource"]["address"],
            "http://127.0.0.1:" + std::to_string(taken.port) + "/overlay");
}

TEST(Outputs, AnEditOfTheSettingsFileWhileRunningIsRepairedAndApplied) {
  OutputsRig rig;
  OscListener listener;
  rig.apply({{"osc", {{"enabled", true}, {"port", listener.port()}}}});
  fs::path text = rig.folder / "edited.txt";
  // The whole file is replaced, so OSC and its port have to be given again to keep reaching the
  // listener. One of the two names is good and the other is not.
  Json edited = {{"outputs",
                  {{"textFile", {{"enabled", true}, {"path", text.string()}}},
                   {"osc",
                    {{"enabled", true},
                     {"port", listener.port()},
                     {"names", {{"bpmInt", "Pulse"}, {"bpmFloat", "not a name"}}}}}}}};
  // Saved as an editor saves: a new file renamed over the old one.
  fs::path file = rig.store->file();
  // The stream is a temporary that closes at the end of the statement, so the content is complete
  // before the rename.
  std::ofstream(file.string() + "~") << edited.dump(2);
  fs::rename(file.string() + "~", file);

  // The new text file appearing shows that the edit has been noticed, so the state can be read
  // right after.
  ASSERT_TRUE(eventually([&] { return read_file(text) == "--"; }));
  Json names = rig.outputs->state()["settings"]["osc"]["names"];
  EXPECT_EQ(names["bpmInt"], "Pulse");
  // Only the name with spaces goes back to its default; the good one beside it is kept.
  EXPECT_EQ(names["bpmFloat"], "HeartRateFloat");
  rig.link("Subscribed");
  rig.sample(80);
  ASSERT_TRUE(listener.receive(2));
  EXPECT_EQ(listener.received[1].path, "/avatar/parameters/Pulse");
}

TEST(Outputs, AListenerThatCannotAcceptSaysSoAndRecovers) {
  ServerRig rig;
  std::vector<Json> reported;
  std::mutex reported_mutex;
  rig.outputs->set_status_listener([&](const Json& state) {
    std::lock_guard lock(reported_mutex);
    reported.push_back(state["status"]["browserSource"]);
  });
  // Asks the outputs afresh at every call, which the polling below relies on.
  auto source = [&] { return rig.outputs->state()["status"]["browserSource"]; };
  // Sockets made first; then no descriptor is left for the server to accept them with.
  std::vector<int> clients(3);
  for (int& fd : clients) fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // dup returns the lowest free number, and closing it at once leaves it free, so this is the
  // number that the next descriptor would get.
  int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit original;
  ::getrlimit(RLIMIT_NOFILE, &original);
  rlimit lowered = original;
  // The limit is one above the highest number allowed, so from here no new descriptor can be
  // opened, while those already open go on working. Only the soft limit changes, so it can be
  // raised again afterwards.
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(rig.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connecting needs no new descriptor on this side, and the kernel completes the handshake before
  // the server accepts, so all three succeed.
  for (int fd : clients)
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  bool stopped = eventually([&] { return source()["running"] == false; });
  // Copied before the limit is restored, and the limit is restored before the assertion: a failing
  // ASSERT returns at once and would leave the later tests of this process without descriptors.
  Json while_stopped = source();
  ::setrlimit(RLIMIT_NOFILE, &original);
  ASSERT_TRUE(stopped) << while_stopped.dump();
  EXPECT_TRUE(while_stopped["error"].is_string()) << while_stopped.dump();
  // The address stays in the status although the server is not accepting.
  EXPECT_NE(while_stopped["address"], nullptr);

  // Once descriptors are free again the waiting connections are served and the status clears.
  std::string request = "GET /api/heart-rate HTTP/1.1\r\nHost: " + rig.host + "\r\n\r\n";
  ::send(clients[0], request.data(), request.size(), MSG_NOSIGNAL);
  // Twelve bytes hold exactly "HTTP/1.1 200". MSG_WAITALL collects them even if they come in
  // pieces, and the 20 second limit ends the wait if they do not come.
  char head[12] = {};
  timeval limit{20, 0};
  ::setsockopt(clients[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  EXPECT_EQ(::recv(clients[0], head, sizeof head, MSG_WAITALL), 12);
  EXPECT_EQ(std::string(head, 12), "HTTP/1.1 200");
  for (int fd : clients) ::close(fd);
  EXPECT_TRUE(eventually([&] { return source()["running"] == true; })) << source().dump();
  EXPECT_EQ(source()["error"], nullptr);
  EXPECT_EQ(probe::http_get(rig.port, "/api/heart-rate", rig.host).status, 200u);
  std::lock_guard lock(reported_mutex);
  ASSERT_FALSE(reported.empty());
  // The recovery has to reach the listener too, not just those who ask for the state.
  EXPECT_EQ(reported.back()["running"], true);
}
