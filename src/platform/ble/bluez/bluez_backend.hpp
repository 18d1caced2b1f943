#pragma once
// The backend's link to BlueZ: a private system-bus connection and an object manager client for
// org.bluez, both living on a GLib thread of their own, and the bridge from asynchronous D-Bus
// calls to Asio awaitables.
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ble/bluez/bluez_model.hpp"
#include "platform/ble/bluez/dbus_error.hpp"
#include "platform/ble/bluez/glib_thread.hpp"
#include "platform/ble/bluez/notify_socket.hpp"

namespace quellmora::ble::bluez {

// The limit of calls whose interface takes none: BlueZ must answer within it, and a call that
// hangs fails with a description instead of hanging its caller.
inline constexpr std::chrono::milliseconds kCallTimeout{10000};

struct MethodCall {
  std::string path;
  const char* interface = nullptr;
  const char* method = nullptr;
  glib::VariantPtr parameters;        // a tuple, or null for none
  const char* reply_type = nullptr;   // a GVariant type string, or null for any
  std::chrono::milliseconds timeout;  // given to D-Bus: the call fails once it passes
};

// One result handed from the GLib thread to the task that awaits it. The value travels beside the
// channel, which only says that it is there.
template <class T>
class Reply {
 public:
  explicit Reply(async::Executor executor) : ready_(std::move(executor), 1) {}

  // Any thread, once.
  void fulfil(T value) {
    value_.emplace(std::move(value));
    ready_.try_send(asio::error_code{}, true);
  }

  Task<T> take() {
    co_await ready_.async_receive(asio::use_awaitable);
    co_return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> ready_;
};

// A file descriptor handed over by BlueZ, closed unless taken.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&&) = delete;
  ~OwnedFd();
  int take() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct AcquiredNotify {
  OwnedFd socket;
  std::size_t mtu = 0;
};

class BluezBackend : public std::enable_shared_from_this<BluezBackend> {
 public:
  explicit BluezBackend(async::Executor executor);
  BluezBackend(const BluezBackend&) = delete;
  BluezBackend& operator=(const BluezBackend&) = delete;
  ~BluezBackend();

  // Connects to the system bus and starts watching org.bluez. Does nothing once connected; after a
  // failure, or after the bus went away, the next call tries again.
  Task<Status> start();

  // Calls a method of BlueZ. Cancelling the awaiting task cancels the call.
  Task<CallResult<glib::VariantPtr>> call(MethodCall request);
  // Sends a call whose outcome nobody needs.
  void send(MethodCall request);

  // Starts a characteristic's notifications: the heart-rate measurement through an AcquireNotify
  // socket where BlueZ offers one, everything else (and a refused AcquireNotify) by StartNotify.
  Task<CallResult<void>> start_notify(std::string characteristic_path);
  // Ends a characteristic's notifications: closes its socket, or StopNotify.
  Task<CallResult<void>> stop_notify(std::string characteristic_path);
  // Closes the device's notification sockets, which ends their subscriptions.
  void release_sockets(const std::string& device_path);

  BluezModel& model() { return *model_; }

 private:
  // Runs `work` on the GLib thread and awaits its result.
  template <class T, class Work>
  Task<T> on_loop(Work work) {
    auto reply = std::make_shared<Reply<T>>(co_await asio::this_coro::executor);
    thread_.invoke([reply, work = std::move(work)]() mutable { reply->fulfil(work()); });
    co_return co_await reply->take();
  }

  Task<CallResult<AcquiredNotify>> acquire_notify(const std::string& characteristic_path);
  bool wants_socket(const std::string& characteristic_path) const;
  bool holds_socket(const std::string& characteristic_path);

  // GLib thread only.
  Status connect_and_watch();
  Status watch_bluez();
  void load_objects();
  bool missed_objects() const;
  void rewatch_soon();
  void forget_bluez();
  void stop_watching();
  void start_call(MethodCall request, GCancellable* cancellable,
                  std::shared_ptr<Reply<CallResult<glib::VariantPtr>>> reply);

  static void on_object_added(GDBusObjectManager*, GDBusObject* object, gpointer self);
  static void on_object_removed(GDBusObjectManager*, GDBusObject* object, gpointer self);
  static void on_interface_added(GDBusObjectManager*, GDBusObject* object,
                                 GDBusInterface* interface, gpointer self);
  static void on_interface_removed(GDBusObjectManager*, GDBusObject* object,
                                   GDBusInterface* interface, gpointer self);
  static void on_properties_changed(GDBusObjectManagerClient*, GDBusObjectProxy* object,
                                    GDBusProxy* interface, GVariant* changed,
                                    const gchar* const* invalidated, gpointer self);
  static void on_name_owner(GObject* manager, GParamSpec*, gpointer self);
  // Runs on GDBus's message thread for every incoming message.
  static GDBusMessage* take_notifications(GDBusConnection*, GDBusMessage* message,
                                          gboolean incoming, gpointer model);
  static void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer self);

  // Shared with the message filter, which may run a little after it is removed.
  std::shared_ptr<BluezModel> model_ = std::make_shared<BluezModel>();
  // Touched on the GLib thread only.
  glib::ObjectPtr<GDBusConnection> connection_;
  glib::ObjectPtr<GDBusObjectManager> manager_;
  guint filter_id_ = 0;
  guint rewatch_source_ = 0;
  async::Executor executor_;
  std::mutex sockets_mutex_;
  std::map<std::string, std::shared_ptr<NotifySocket>> sockets_;  // by characteristic path
  // Last: stopped first, so no callback outlives the members above.
  GlibThread thread_;
};

}  // namespace quellmora::ble::bluez
