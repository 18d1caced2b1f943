#include "platform/ble/bluez/notify_socket.hpp"

#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <cerrno>

namespace quellmora::ble::bluez {
namespace {

// ATT values are at most 512 bytes, whatever the MTU says.
constexpr std::size_t kLargestValue = 512;

}  // namespace

std::shared_ptr<NotifySocket> NotifySocket::start(std::shared_ptr<BluezModel> model,
                                                  std::string characteristic_path, int fd,
                                                  std::size_t mtu, async::Executor executor) {
  auto socket = std::make_shared<NotifySocket>(std::move(model), std::move(characteristic_path), fd,
                                               mtu, std::move(executor));
  socket->model_->socket_opened(socket->path_);
  asio::co_spawn(socket->strand_, socket->read_until_end(), asio::detached);
  return socket;
}

NotifySocket::NotifySocket(std::shared_ptr<BluezModel> model, std::string characteristic_path,
                           int fd, std::size_t mtu, async::Executor executor)
    : model_(std::move(model)),
      path_(std::move(characteristic_path)),
      mtu_(std::max(mtu, kLargestValue)),
      strand_(asio::make_strand(std::move(executor))),
      socket_(strand_, fd),
      fd_(fd) {}

void NotifySocket::close() {
  {
    // BlueZ sees the end at once, so a subscription right after this one finds the socket free.
    std::lock_guard lock(fd_mutex_);
    if (fd_open_) ::shutdown(fd_, SHUT_RDWR);
  }
  // The pending wait ends, and the reader with it.
  asio::post(strand_, [self = shared_from_this()] { self->close_descriptor(); });
}

void NotifySocket::close_descriptor() {
  std::lock_guard lock(fd_mutex_);
  fd_open_ = false;
  asio::error_code ignored;
  socket_.close(ignored);
}

Task<void> NotifySocket::read_until_end() {
  auto self = shared_from_this();
  std::vector<Bytes> values;
  for (bool more = true; more;) {
    asio::error_code error;
    co_await socket_.async_wait(asio::posix::stream_descriptor::wait_read,
                                asio::redirect_error(asio::use_awaitable, error));
    if (error) break;
    more = read_waiting(values);
    if (!values.empty()) model_->socket_values(path_, std::exchange(values, {}));
  }
  open_ = false;
  close_descriptor();
  model_->socket_closed(path_);
}

bool NotifySocket::read_waiting(std::vector<Bytes>& values) {
  Bytes buffer(mtu_);
  for (;;) {
    auto length = ::recv(socket_.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (length > 0) {
      values.emplace_back(buffer.begin(), buffer.begin() + length);
    } else if (length < 0 && errno == EINTR) {
      continue;
    } else {
      // Nothing more for now, or the end (a read of 0, or a hang-up as an error).
      return length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
}

}  // namespace quellmora::ble::bluez
