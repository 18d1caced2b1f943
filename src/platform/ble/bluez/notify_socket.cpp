#include "platform/ble/bluez/notify_socket.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>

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
  // One call takes every datagram waiting, so a value costs one read and no second one that
  // only learns that nothing more is there.
  std::array<mmsghdr, kBatch> messages{};
  std::array<iovec, kBatch> pieces{};
  buffer_.resize(kBatch * mtu_);
  for (std::size_t i = 0; i < kBatch; ++i) {
    pieces[i] = {buffer_.data() + i * mtu_, mtu_};
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  for (;;) {
    int count = ::recvmmsg(socket_.native_handle(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (count < 0 && errno == EINTR) continue;
    // Nothing waiting, or the end (a hang-up as an error).
    if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (count == 0) return false;
    for (int i = 0; i < count; ++i) {
      auto length = messages[i].msg_len;
      if (length == 0) return false;  // the end of the stream
      auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(i * mtu_);
      values.emplace_back(begin, begin + length);
    }
    if (count < static_cast<int>(kBatch)) return true;
  }
}

}  // namespace quellmora::ble::bluez
