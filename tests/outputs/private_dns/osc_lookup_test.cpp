// OSC to a host name, with the name server played by the test: with-private-dns points
// /etc/resolv.conf at 127.0.0.1, where a UDP socket answers only when the test lets it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "outputs/outputs.hpp"
#include "outputs/polling.hpp"
#include "outputs/session_messages.hpp"
#include "outputs/soup_client.hpp"

using namespace quellmora;
using namespace quellmora::outputs;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using probe::eventually;
using probe::read_file;

namespace {

// The one name whose queries wait for release(). A held query gets no packet at all, so the
// resolver sees silence and not an error.
constexpr const char* kHeldName = "late.test";  // answered 127.0.0.1 once released
                                                // every other name does not exist

// The name server of the private /etc/resolv.conf.
class NameServer {
 public:
  // Stores whether the bind worked instead of failing here, and LookupRig turns a false into a
  // test failure. The thread starts in the body, after every member is built, because serve() uses
  // the socket, the mutex and both lists at once.
  NameServer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~NameServer() {
    // Stop and join come before the close, so serve() never polls a closed descriptor. Its 50 ms
    // poll limit keeps the join short.
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  bool bound() const { return bound_; }

  // Answers the queries held so far and every later one.
  void release() {
    // One lock covers setting the flag and emptying the list. A query arriving meanwhile is either
    // in `held_` already and answered here, or finds `released_` true in serve(), so none is left
    // waiting.
    std::lock_guard lock(mutex_);
    released_ = true;
    for (const auto& query : held_) reply(query);
    held_.clear();
  }
  // When each query for `name` came.
  std::vector<Clock::time_point> queries(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Clock::time_point> times;
    for (const auto& query : seen_)
      if (query.name == name) times.push_back(query.at);
    return times;
  }
  std::size_t query_count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  // The packet is kept whole because reply() sends its id and question back. `question_end` is the
  // offset just past the question, and `at` is set by parse() once the packet has proved readable.
  struct Query {
    std::vector<std::uint8_t> bytes;
    sockaddr_in from;
    std::string name;
    std::uint16_t type = 0;
    std::size_t question_end = 0;
    Clock::time_point at;
  };

  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd ready{fd_, POLLIN, 0};
      // Waking every 50 ms without traffic lets the loop notice a stop request.
      if (::poll(&ready, 1, 50) <= 0) continue;
      Query query;
      query.bytes.resize(512);
      socklen_t size = sizeof query.from;
      auto got = ::recvfrom(fd_, query.bytes.data(), query.bytes.size(), 0,
                            reinterpret_cast<sockaddr*>(&query.from), &size);
      // A DNS header takes 12 bytes. The signed comparison also drops the -1 of a failed receive
      // before it is cast to a size.
      if (got < 12) continue;
      query.bytes.resize(static_cast<std::size_t>(got));
      if (!parse(query)) continue;
      // Held through the reply too, which keeps recording, holding and answering one step as seen
      // from release() and the test thread.
      std::lock_guard lock(mutex_);
      seen_.push_back(query);
      if (query.name != kHeldName || released_)
        reply(query);
      else
        held_.push_back(query);
    }
  }

  static bool parse(Query& query) {
    const auto& bytes = query.bytes;
    // Labels start right after the header, each led by its length. For late.test, `at` goes 12,
    // 17, 22 and finds the zero byte there; the type is in bytes 23 and 24, the class in 25 and
    // 26, and `question_end` becomes 27.
    std::size_t at = 12;
    while (at < bytes.size() && bytes[at] != 0) {
      std::size_t length = bytes[at];
      if (at + 1 + length > bytes.size()) return false;
      if (!query.name.empty()) query.name += '.';
      query.name.append(bytes.begin() + at + 1, bytes.begin() + at + 1 + length);
      at += 1 + length;
    }
    // The closing zero, two type bytes and two class bytes must all be present, since the reads
    // below and the copy in reply() rely on them.
    if (at + 5 > bytes.size()) return false;
    query.type = static_cast<std::uint16_t>(bytes[at + 1] << 8 | bytes[at + 2]);
    query.question_end = at + 5;
    query.at = Clock::now();
    return true;
  }

  // The held name's A record is 127.0.0.1 and it has no other; other names do not exist.
  void reply(const Query& query) const {
    // Both callers hold `mutex_`. Asking for another type of the held name, such as AAAA, gives
    // success with no answers; NXDOMAIN would deny the whole name and could spoil the A lookup
    // sent beside it.
    bool known = query.name == kHeldName;
    bool answer = known && query.type == 1;
    // Cutting after the question drops any additional records the resolver sent, which is why
    // their counts are zeroed below.
    std::vector<std::uint8_t> out(query.bytes.begin(), query.bytes.begin() + query.question_end);
    out[2] = static_cast<std::uint8_t>(0x80 | (query.bytes[2] & 0x01));  // a response; RD kept
    out[3] = known ? 0x80 : 0x83;                                        // RA; NXDOMAIN
    out[6] = 0, out[7] = answer ? 1 : 0;                                 // answers
    out[8] = out[9] = out[10] = out[11] = 0;
    // The record's name is a pointer to offset 12, where the question's name begins. These 16
    // bytes turn the 27 of a late.test question into a 43 byte reply.
    if (answer) out.insert(out.end(), {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1});
    ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&query.from),
             sizeof query.from);
  }

  int fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  bool bound_ = false;
  mutable std::mutex mutex_;
  bool released_ = false;
  std::vector<Query> seen_;
  std::vector<Query> held_;
  std::jthread thread_;
};

// Null path and type filters make handle() take every message. It runs only inside receive(), on
// the calling thread, so `received` needs no lock.
struct OscListener {
  std::vector<std::pair<std::string, std::string>> received;  // path, types
  lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
  OscListener() { lo_server_add_method(server, nullptr, nullptr, &OscListener::handle, this); }
  ~OscListener() { lo_server_free(server); }
  std::uint16_t port() const { return static_cast<std::uint16_t>(lo_server_get_port(server)); }
  // Reads for a while; true once `count` messages have come.
  bool receive(std::size_t count, std::chrono::milliseconds limit = 20s) {
    // Each pass waits at most 50 ms, so the limit can be overrun by about that much. More than
    // `count` messages may be there on return.
    auto deadline = Clock::now() + limit;
    while (received.size() < count && Clock::now() < deadline) lo_server_recv_noblock(server, 50);
    return received.size() >= count;
  }
  static int handle(const char* path, const char* types, lo_arg**, int, lo_message, void* data) {
    static_cast<OscListener*>(data)->received.emplace_back(path, types);
    return 0;
  }
};

// Member order matters: the name server is built first and destroyed last, so it is there for as
// long as `outputs` can look names up. `file` and `outputs` are built from `folder`, whose name
// holds the process id and test name to keep parallel runs apart.
struct LookupRig {
  NameServer names;
  fs::path folder =
      fs::temp_directory_path() / ("osc-lookup-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = folder / "hr.txt";
  std::uint16_t port = probe::free_port();
  std::mutex reported_mutex;
  std::vector<Json> reported;
  std::unique_ptr<Outputs> outputs = std::make_unique<Outputs>(
      OutputsOptions{.store = std::make_shared<settings::SettingsStore>(folder / "settings.json"),
                     .assets = [](std::string_view) { return std::nullopt; },
                     .default_text_file = file});

  LookupRig() {
    EXPECT_TRUE(names.bound()) << "port 53 is taken";
    outputs->set_status_listener([this](const Json& state) {
      // Pairs with the lock the test takes to read `reported`.
      std::lock_guard lock(reported_mutex);
      reported.push_back(state["status"]["osc"]);
    });
    outputs->start();
  }
  ~LookupRig() {
    // The outputs go first, so nothing writes into the folder while it is removed and no listener
    // call reaches a dying rig.
    outputs.reset();
    fs::remove_all(folder);
  }
  // Every output on, OSC to host:osc_port.
  void switch_on(const std::string& host, std::uint16_t osc_port) {
    auto applied =
        outputs->apply_settings({{"browserSource", {{"enabled", true}, {"port", port}}},
                                 {"textFile", {{"enabled", true}}},
                                 {"osc", {{"enabled", true}, {"host", host}, {"port", osc_port}}}});
    ASSERT_TRUE(applied) << applied.error();
    ASSERT_EQ((*applied)["status"]["browserSource"]["running"], true);
  }
  // link() publishes a whole snapshot, sample() only the delta for one new sample, so tests call
  // link() first.
  void link(const char* state) { outputs->show_session(fixture::whole(fixture::on_link(state))); }
  void sample(int bpm) {
    outputs->show_session(fixture::delta(fixture::on_link("Subscribed", fixture::sample(bpm))));
  }
  Json live_api() {
    auto host = "127.0.0.1:" + std::to_string(port);
    auto answer = probe::http_get(port, "/api/heart-rate", host);
    // Any status but 200 gives a null Json, which lets a polling caller simply try again.
    return answer.status == 200 ? Json::parse(answer.body) : Json();
  }
};

}  // namespace

class PrivateDns : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the start of the file is compared. The 30 second resolver timeout is longer than the 20
    // seconds a single wait here may take, so a held lookup should stay pending, not fail.
    if (!read_file("/etc/resolv.conf").starts_with("nameserver 127.0.0.1\noptions timeout:30"))
      GTEST_SKIP() << "runs under with-private-dns only";
  }
};

TEST_F(PrivateDns, ANumericHostIsNotLookedUp) {
  LookupRig rig;
  OscListener listener;
  rig.switch_on("127.0.0.1", listener.port());
  rig.link("Subscribed");
  rig.sample(72);
  ASSERT_TRUE(listener.receive(6));
  // Checked after the messages arrived: only then does a count of zero show that they were sent
  // without a lookup.
  EXPECT_EQ(rig.names.query_count(), 0u);
}

TEST_F(PrivateDns, AnUnansweredLookupHoldsNeitherTheTextFileNorTheLiveApi) {
  LookupRig rig;
  OscListener listener;
  rig.switch_on(kHeldName, listener.port());
  rig.link("Subscribed");
  // Samples start only once the query has reached the name server, so the lookup is certainly
  // under way while they are published.
  ASSERT_TRUE(eventually([&] { return !rig.names.queries(kHeldName).empty(); }));

  // The name server keeps the lookup waiting far longer than any of this takes.
  for (int bpm = 60; bpm <= 80; ++bpm) rig.sample(bpm);
  // Only the last of the 21 values counts; earlier ones may be overwritten before the poll sees
  // them.
  EXPECT_TRUE(eventually([&] { return read_file(rig.file) == "80"; })) << read_file(rig.file);
  EXPECT_TRUE(eventually([&] { return rig.live_api()["bpm"] == 80; }));
  // A lookup still waiting is not an error.
  EXPECT_EQ(rig.outputs->state()["status"]["osc"]["error"], nullptr);
  EXPECT_FALSE(listener.receive(1, 200ms)) << "sent before the address arrived";

  // Once the address arrives, the receiver learns the link's state, then gets every sample.
  rig.names.release();
  ASSERT_TRUE(listener.receive(1));
  // The type tag T is OSC's true, which carries no argument data.
  EXPECT_EQ(listener.received[0],
            std::make_pair(std::string("/avatar/parameters/HeartRateConnected"), std::string("T")));
  rig.sample(81);
  ASSERT_TRUE(listener.receive(6));
  EXPECT_EQ(listener.received[1].first, "/avatar/parameters/HeartRateInt");
}

TEST_F(PrivateDns, ANameThatDoesNotExistIsReportedAndLookedUpAgainAfterGrowingPauses) {
  LookupRig rig;
  // Port 9000 needs no listener, since the name never resolves.
  rig.switch_on("missing.test", 9000);
  auto reported_error = [&] {
    std::lock_guard lock(rig.reported_mutex);
    return !rig.reported.empty() && rig.reported.back()["error"].is_string();
  };
  ASSERT_TRUE(eventually(reported_error));
  std::string error = rig.outputs->state()["status"]["osc"]["error"];
  // The text after the colon is left open, as the reason may be worded differently between
  // systems.
  EXPECT_TRUE(error.starts_with("OSC target missing.test:9000 cannot be resolved: ")) << error;
  rig.link("Subscribed");
  rig.sample(72);
  EXPECT_TRUE(eventually([&] { return read_file(rig.file) == "72"; }));

  // Each lookup asks for A and AAAA at once; the next lookup comes after a pause that doubles.
  std::vector<Clock::time_point> starts;
  // Rebuilds the list on every poll. A query within 500 ms of a group's first one belongs to the
  // same lookup: arrivals at 0, 2, 1000 and 1003 ms give starts at 0 and 1000.
  ASSERT_TRUE(eventually([&] {
    starts.clear();
    for (auto at : rig.names.queries("missing.test"))
      if (starts.empty() || at - starts.back() > 500ms) starts.push_back(at);
    return starts.size() >= 3;
  }));
  auto first_pause = starts[1] - starts[0];
  auto second_pause = starts[2] - starts[1];
  EXPECT_GE(first_pause, 900ms);
  // Starts at 0, 1 and 3 s give pauses of 1 and 2 s, and 2000 exceeds 1500. An unchanging 1 s
  // pause would fail.
  EXPECT_GT(second_pause, first_pause + 500ms);
}
