// The browser-source server under a long run of clients that come and go: 100,000 short HTTP
// requests (each on its own connection, closed by the client once it has the answer, as curl
// does) and 1,000 WebSockets opened and dropped without a close frame. Prints the process's open
// descriptors and proportional set size before and after each run, once the server has let every
// connection go; the server runs on its own thread and GLib context, as the outputs run it.
// `http_soak_bench PORT PID` runs the same load against a running app's browser source instead
// and reads that process's figures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "outputs/server_thread.hpp"
#include "outputs/soup_client.hpp"

using namespace quellmora::outputs;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRequests = 100'000;
constexpr int kSockets = 1'000;

// "/proc/self" or "/proc/<pid>" of a running app.
std::string g_process = "/proc/self";

long descriptors() {
  auto fds = std::filesystem::directory_iterator(g_process + "/fd");
  return std::distance(fds, std::filesystem::directory_iterator());
}

long pss_kib() {
  std::ifstream rollup(g_process + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  return 0;
}

// Sends `request` on a new connection, reads until as many bytes as `expected` came or the server
// closed, closes the connection and returns whether the answer began as expected.
bool exchange(std::uint16_t port, const std::string& request, std::string_view expected) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size());
  std::string answer;
  char buffer[4096];
  while (ok && answer.size() < expected.size()) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer.starts_with(expected);
}

struct Figures {
  long fds = descriptors();
  long pss = pss_kib();
};

void print(const char* label, const Figures& before, const Figures& after, int failed,
           double seconds, int count) {
  std::printf(
      "%-26s %7d in %6.1f s (%6.0f/s), %d failed; descriptors %ld -> %ld, PSS %ld -> %ld KiB\n",
      label, count, seconds, count / seconds, failed, before.fds, after.fds, before.pss, after.pss);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<probe::ServerThread> server;
  std::uint16_t port = 0;
  std::function<Figures()> settled;
  if (argc == 3) {
    port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    g_process = std::string("/proc/") + argv[2];
    // Another process: its server's connection count is not ours to read, so give it time.
    settled = [] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      return Figures{};
    };
  } else {
    port = probe::free_port();
    server.emplace(ServerScope{port, false});
    if (!server->error().empty()) {
      std::fprintf(stderr, "%s\n", server->error().c_str());
      return 1;
    }
    settled = [&] {
      auto deadline = Clock::now() + std::chrono::seconds(30);
      while (server->on_thread([](HttpServer& s) { return s.connection_count(); }) > 0 &&
             Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return Figures{};
    };
  }
  std::string host = "127.0.0.1:" + std::to_string(port);

  // A first request of each kind so that what is made once is not counted as growth.
  std::string http = "GET /api/heart-rate HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n";
  exchange(port, http, "HTTP/1.1 200");
  exchange(port, upgrade, "HTTP/1.1 101");

  Figures start = settled();
  int failed = 0;
  auto begun = Clock::now();
  for (int i = 0; i < kRequests; ++i) failed += !exchange(port, http, "HTTP/1.1 200");
  double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  Figures after_http = settled();
  print("HTTP requests", start, after_http, failed, seconds, kRequests);

  failed = 0;
  begun = Clock::now();
  for (int i = 0; i < kSockets; ++i) failed += !exchange(port, upgrade, "HTTP/1.1 101");
  seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  Figures after_sockets = settled();
  print("WebSocket connects, drops", after_http, after_sockets, failed, seconds, kSockets);
  return 0;
}
