#pragma once
// One characteristic's AcquireNotify socket, read on the Asio run time: each datagram is one
// value, with no D-Bus message on the way. BlueZ closes its end when the link ends; close()
// ends the reader from our side, which ends BlueZ's subscription.
#include <asio/posix/stream_descriptor.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ble/bluez/bluez_model.hpp"

namespace quellmora::ble::bluez {

class NotifySocket : public std::enable_shared_from_this<NotifySocket> {
 public:
  // Takes `fd` and reads it until either end closes it; `mtu` bounds one value.
  static std::shared_ptr<NotifySocket> start(std::shared_ptr<BluezModel> model,
                                             std::string characteristic_path, int fd,
                                             std::size_t mtu, async::Executor executor);
  NotifySocket(std::shared_ptr<BluezModel> model, std::string characteristic_path, int fd,
               std::size_t mtu, async::Executor executor);

  // Any thread.
  void close();
  bool open() const { return open_; }

 private:
  Task<void> read_until_end();
  // Takes every datagram waiting; false once the socket has ended.
  bool read_waiting(std::vector<Bytes>& values);
  static constexpr std::size_t kBatch = 16;
  // On the strand. The descriptor's number is free for reuse after this, so close() must not
  // touch it any more.
  void close_descriptor();

  std::shared_ptr<BluezModel> model_;
  std::string path_;
  std::size_t mtu_;
  Bytes buffer_;  // the reader's, kBatch values of mtu_ bytes
  asio::strand<async::Executor> strand_;
  asio::posix::stream_descriptor socket_;
  const int fd_;
  std::mutex fd_mutex_;
  bool fd_open_ = true;  // guarded by fd_mutex_
  std::atomic<bool> open_{true};
};

}  // namespace quellmora::ble::bluez
