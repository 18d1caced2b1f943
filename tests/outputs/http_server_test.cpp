// The browser-source server under load a browser or a broken client puts on it: descriptors,
// connections, time and memory stay bounded whatever the clients do.
#include "outputs/http_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "polling.hpp"
#include "server_thread.hpp"
#include "soup_client.hpp"

using namespace quellmora::outputs;
using namespace std::chrono_literals;
using probe::eventually;

namespace {

// The iterator holds a descriptor of its own while it walks the directory, so each count includes
// it. Comparing two counts cancels it out.
long open_descriptors() {
  auto fds = std::filesystem::directory_iterator("/proc/self/fd");
  return std::distance(fds, std::filesystem::directory_iterator());
}

// Reads this process's resident size, which covers the server too because it runs in the test's
// process. The six characters cut off are the label "VmRSS:"; stol skips the blanks after it and
// stops at the unit. Without such a line the result is 0.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// A raw TCP client of 127.0.0.1:port.
struct Client {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  bool connected = false;

  explicit Client(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Ten seconds for each blocking call, so a server that never closes fails the test instead of
    // hanging it.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd); }
  // The destructor closes fd, so a copy would close the same descriptor number twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One call to the system: a partial write counts as failure, just as an error does. MSG_NOSIGNAL
  // matters because writing to a connection the server has closed would otherwise raise SIGPIPE
  // and end the test process.
  bool send(std::string_view bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Reads until the server closes (true) or nothing comes for the receive limit (false).
  bool read_to_end(std::string* into = nullptr) {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got == 0) return true;
      // A reset is also a close: TCP sends one when a socket is closed with received bytes still
      // unread, which is how refusing a body can look from here. A timeout lands here too and
      // gives false.
      if (got < 0) return errno == ECONNRESET;
      if (into) into->append(buffer, static_cast<std::size_t>(got));
    }
  }
};

// The order of the members matters: host and server are both initialized from port, so port has to
// be declared first.
struct ServerFixture {
  std::uint16_t port = probe::free_port();
  std::string host = "127.0.0.1:" + std::to_string(port);
  probe::ServerThread server;

  explicit ServerFixture(ServerLimits limits = {}) : server({port, false}, limits) {
    EXPECT_EQ(server.error(), "");
  }
  std::string get(std::string_view path, std::string_view extra_headers = "") const {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\n" +
           std::string(extra_headers) + "\r\n";
  }
  // The count is taken through on_thread, so the test does not touch the server while its own
  // thread works on it.
  std::size_t connections() {
    return server.on_thread([](HttpServer& server) { return server.connection_count(); });
  }
};

}  // namespace

TEST(HttpServer, ConnectionsTheClientClosesLeaveNoDescriptorBehind) {
  ServerFixture rig;
  // A browser's request: it would keep the connection, and closes it when it likes.
  auto first = probe::raw_http(rig.port, rig.get("/api/heart-rate"));
  ASSERT_EQ(first.status, 200u);
  EXPECT_NE(first.head.find("Connection: close"), std::string::npos) << first.head;
  // Measured after one complete request, so that descriptors opened once on first use are in the
  // baseline and not mistaken for a leak.
  long before = open_descriptors();
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(probe::raw_http(rig.port, rig.get("/api/heart-rate")).status, 200u) << i;
  // Polled, because the client can have its answer before the server has closed its own end.
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= before; }))
      << open_descriptors() - before << " descriptors more than before";
  EXPECT_TRUE(eventually([&] { return rig.connections() == 0; })) << rig.connections();
}

TEST(HttpServer, ARequestWithABodyIsRefusedAndClosedBeforeTheBodyIsRead) {
  ServerFixture rig;
  struct Case {
    std::string request;
    unsigned status;
  };
  // A body announced by length or by chunked coding gives 413 whatever the method: the POST with
  // two bytes gets 413, not the 405 that a POST without a body gets. A length of 0 counts as no
  // body.
  const Case cases[] = {
      {rig.get("/api/heart-rate", "Content-Length: 5\r\n") + "hello", 413},
      {rig.get("/api/heart-rate", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n",
       413},
      {"POST /api/heart-rate HTTP/1.1\r\nHost: " + rig.host + "\r\nContent-Length: 2\r\n\r\nhi",
       413},
      {rig.get("/api/heart-rate", "Content-Length: 0\r\n"), 200},
      {"POST /api/heart-rate HTTP/1.1\r\nHost: " + rig.host + "\r\n\r\n", 405},
  };
  for (const auto& test : cases) {
    auto answer = probe::raw_http(rig.port, test.request);
    EXPECT_EQ(answer.status, test.status) << test.request;
  }

  // Headers that announce a huge body, then the body as fast as the server takes it.
  long resident_before = resident_kib();
  Client client(rig.port);
  ASSERT_TRUE(client.connected);
  ASSERT_TRUE(client.send("POST /api/heart-rate HTTP/1.1\r\nHost: " + rig.host +
                          "\r\nOrigin: http://attacker.example\r\n"
                          "Content-Length: 1073741824\r\n\r\n"));
  const std::string chunk(1 << 20, 'x');
  // Offers up to 256 MiB in 1 MiB pieces; the expected way out of the loop is a send that fails
  // because the server has closed.
  std::size_t sent = 0;
  while (sent < (256u << 20) && client.send(chunk)) sent += chunk.size();
  std::string answer;
  EXPECT_TRUE(client.read_to_end(&answer));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
  // Only what the sockets' buffers hold went out before the server closed.
  EXPECT_LT(sent, 64u << 20) << sent;
  // The figures are in KiB, so the limit is 64 MiB of growth. The test's own 1 MiB chunk is part
  // of it.
  EXPECT_LT(resident_kib() - resident_before, 64 * 1024);
}

TEST(HttpServer, ConnectionsBeyondTheCapAreClosedAtOnce) {
  // The long deadline keeps the silent clients below from being closed for idleness while the cap
  // is tested.
  ServerFixture rig({.connections = 4, .deadline = 60s});
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<Client>(rig.port));
  // A connect succeeds as soon as the kernel has finished the handshake, before the server
  // accepts, so the test waits until the server itself counts four.
  ASSERT_TRUE(eventually([&] { return rig.connections() == 4; })) << rig.connections();
  {
    Client over(rig.port);
    // The handshake still succeeds beyond the cap; the refusal shows only as an end of stream
    // without a single byte.
    ASSERT_TRUE(over.connected);
    std::string answer;
    EXPECT_TRUE(over.read_to_end(&answer));
    EXPECT_EQ(answer, "");
  }
  // A place that comes free serves the next client.
  held.pop_back();
  // Without this wait the next request could arrive while the server still counts four and be
  // turned away.
  ASSERT_TRUE(eventually([&] { return rig.connections() == 3; })) << rig.connections();
  EXPECT_EQ(probe::raw_http(rig.port, rig.get("/api/heart-rate")).status, 200u);
}

TEST(HttpServer, IdleAndHalfSentRequestsAreClosedAtTheDeadlineButWebSocketsStay) {
  ServerFixture rig({.deadline = 300ms});
  probe::SoupLoop loop;
  probe::WebSocketClient socket(loop, rig.port, nullptr);
  // The first text proves that the upgrade is complete before the deadline is put to the test.
  ASSERT_TRUE(loop.run_until([&] { return !socket.texts().empty() || socket.failed(); }));

  Client idle(rig.port);
  Client half_sent(rig.port);
  // The empty line that ends the headers is left out, so the server keeps waiting for the rest.
  ASSERT_TRUE(half_sent.send("GET /api/heart-rate HTTP/1.1\r\nHost: " + rig.host + "\r\n"));
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(idle.read_to_end());
  EXPECT_TRUE(half_sent.read_to_end());
  // The clock started after both clients had connected, so part of their 300 ms may have passed
  // already; 250 ms leaves room for that.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);

  // The WebSocket outlived the deadline several times over and still gets what is sent.
  loop.run_until([] { return false; }, 1s);
  // The two raw connections are gone and the one left is the WebSocket.
  EXPECT_EQ(rig.connections(), 1u);
  rig.server.on_thread(
      [](HttpServer& server) { server.broadcast(HttpServer::Channel::kState, "after"); });
  ASSERT_TRUE(loop.run_until([&] { return socket.texts().size() >= 2; }));
  EXPECT_EQ(socket.texts().back(), "after");
}
