// The AcquireNotify socket's reader, apart from BlueZ: a socket pair stands for BlueZ's end.
#include "platform/ble/bluez/notify_socket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <thread>
#include <utility>

using namespace quellmora::ble::bluez;
using namespace std::chrono_literals;

namespace {

bool closed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1;
}

template <typename Condition>
bool eventually(Condition condition) {
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    if (condition()) return true;
  }
  return condition();
}

}  // namespace

// After a reconnect the new socket usually gets the old one's descriptor number: closing the old
// reader then must not shut the new socket down.
TEST(NotifySocket, ClosingAnEndedSocketLeavesAReusedDescriptorAlone) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto model = std::make_shared<BluezModel>();

  int first[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, first), 0);
  // The old socket on a number far above the lowest free one, which the process's other threads
  // (D-Bus, the run time) always take: none of them can reuse it while the test does.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int high = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1024) - 16);
  const int number = ::fcntl(first[0], F_DUPFD_CLOEXEC, high);
  ASSERT_GE(number, high);
  ::close(std::exchange(first[0], number));
  auto old = NotifySocket::start(model, "/dev/char", first[0], 23, io.get_executor());
  ::close(first[1]);  // BlueZ ends the link
  ASSERT_TRUE(eventually([&] { return !old->open() && closed(first[0]); }));

  int second[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, second), 0);
  // The new socket on the old number, as BlueZ's next socket usually gets it.
  ASSERT_EQ(::dup2(second[0], first[0]), first[0]);
  ::close(std::exchange(second[0], first[0]));
  old->close();
  EXPECT_EQ(::send(second[1], "v", 1, MSG_DONTWAIT), 1) << "the new socket was shut down";
  char byte = 0;
  EXPECT_EQ(::recv(second[0], &byte, 1, MSG_DONTWAIT), 1) << "the new socket was shut down";

  ::close(second[0]);
  ::close(second[1]);
  work.reset();
  io.stop();
  runner.join();
}
