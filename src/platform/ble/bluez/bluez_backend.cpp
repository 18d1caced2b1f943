/*
 * Carries requests from Asio tasks to BlueZ over a private system-bus connection and keeps the
 * shared model in step with BlueZ's objects. A request is posted to the GLib thread, started there
 * without blocking, and its finish callback fulfils a Reply that the waiting task takes. The other
 * way round, object manager signals update the model on the GLib thread, while characteristic
 * values come through a message filter or a NotifySocket. start() has to connect first: until
 * then, or while the model says BlueZ is absent, calls that expect an answer fail at once. The
 * connection, manager and timer id need no lock because the GLib thread alone uses them; the
 * socket map has its mutex.
 */
#include "platform/ble/bluez/bluez_backend.hpp"

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/async/timing.hpp"
#include "platform/ble/bluez/dbus_error.hpp"

namespace quellmora::ble::bluez {
namespace {

// How soon the object manager is built again after it missed BlueZ's objects.
constexpr std::chrono::milliseconds kRewatchDelay{500};

// The interface's cached properties as one a{sv} dictionary.
glib::VariantPtr cached_properties(GDBusProxy* proxy) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  glib::StrvPtr names(g_dbus_proxy_get_cached_property_names(proxy));
  // GLib returns null instead of an empty list when nothing is cached, so the list itself is
  // checked too; the result is then an empty dictionary.
  for (auto name = names.get(); name && *name; ++name) {
    glib::VariantPtr value(g_dbus_proxy_get_cached_property(proxy, *name));
    if (value) g_variant_builder_add(&builder, "{sv}", *name, value.get());
  }
  // The builder returns a floating reference, which must become an owned one before a smart
  // pointer may release it.
  return glib::hold(g_variant_builder_end(&builder));
}

std::string object_path(GDBusObject* object) {
  return g_dbus_object_get_object_path(object);
}

std::string interface_name(GDBusInterface* interface) {
  return g_dbus_proxy_get_interface_name(G_DBUS_PROXY(interface));
}

// Adapters first, so devices find their adapter's address; devices before what hangs off them.
int load_rank(const std::string& interface) {
  if (interface == kAdapterInterface) return 0;
  if (interface == kDeviceInterface) return 1;
  return 2;
}

// What finish_call needs when the answer comes. start_call allocates it and the callback frees it;
// GLib runs the callback once per call, after success, error and cancellation alike.
struct PendingCall {
  std::string method;
  std::chrono::milliseconds timeout;
  std::shared_ptr<Reply<CallResult<glib::VariantPtr>>> reply;
};

struct PendingAcquire {
  std::shared_ptr<Reply<CallResult<AcquiredNotify>>> reply;
};

// Every path through here must fulfil the reply: the awaiting task has nothing else to wake it.
void finish_acquire(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingAcquire> pending(static_cast<PendingAcquire*>(data));
  GUnixFDList* raw_fds = nullptr;
  GError* raw_error = nullptr;
  glib::VariantPtr value(g_dbus_connection_call_with_unix_fd_list_finish(
      G_DBUS_CONNECTION(source), &raw_fds, result, &raw_error));
  glib::ObjectPtr<GUnixFDList> fds(raw_fds);
  glib::ErrorPtr error(raw_error);
  if (!value) {
    pending->reply->fulfil(std::unexpected(call_error("AcquireNotify", error.get(), kCallTimeout)));
    return;
  }
  // An "h" in a D-Bus reply is an index into the message's descriptor list, not a descriptor. A
  // reply of (0, 247) means the first descriptor in the list and an MTU of 247.
  gint32 index = -1;
  guint16 mtu = 0;
  g_variant_get(value.get(), "(hq)", &index, &mtu);
  // The list hands out a duplicate, so this descriptor stays valid after the list is freed and is
  // ours to close.
  int fd = fds ? g_unix_fd_list_get(fds.get(), index, &raw_error) : -1;
  if (fd < 0) {
    error.reset(raw_error);
    // kLocal keeps falls_back() false, so start_notify reports this error and does not go on to
    // StartNotify.
    CallError missing{"AcquireNotify",
                      CallError::Kind::kLocal,
                      "",
                      error ? glib::error_message(error.get()) : "no socket in the reply",
                      {}};
    pending->reply->fulfil(std::unexpected(std::move(missing)));
    return;
  }
  pending->reply->fulfil(AcquiredNotify{OwnedFd(fd), mtu});
}

// AcquireNotify refused (another client notifies or holds it, or this BlueZ lacks the method):
// StartNotify may still be granted.
bool falls_back(const CallError& error) {
  return error.kind == CallError::Kind::kRemote || error.kind == CallError::Kind::kObjectGone;
}

void finish_call(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* raw_error = nullptr;
  glib::VariantPtr value(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  glib::ErrorPtr error(raw_error);
  // GLib sets the error exactly when it returns no value, so one of the two branches always has
  // what it needs.
  CallResult<glib::VariantPtr> outcome =
      value ? CallResult<glib::VariantPtr>(std::move(value))
            : std::unexpected(call_error(pending->method, error.get(), pending->timeout));
  pending->reply->fulfil(std::move(outcome));
}

// Setting up blocks the GLib thread, so its time limit is kept by a thread of its own: once the
// limit passes, the step's cancellable is cancelled and the step fails.
class SetupLimit {
 public:
  SetupLimit() : cancellable_(g_cancellable_new()) {
    // Started in the constructor's body, when the mutex, the condition and both flags that the
    // thread uses already exist.
    watchdog_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // False only if the whole limit passed with finished_ still unset; the predicate keeps a
      // spurious wakeup from cancelling the step.
      if (!done_.wait_for(lock, kCallTimeout, [this] { return finished_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_.get());
      }
    });
  }
  // Wakes the watchdog early, so a step that took 50 ms does not wait out the ten seconds, and
  // joins it before the members it uses go away.
  ~SetupLimit() {
    {
      // The lock must be released before the join: the watchdog needs the mutex to leave its wait,
      // and holding it here would deadlock.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    watchdog_.join();
  }
  GCancellable* cancellable() const { return cancellable_.get(); }
  // GLib's words, or that the limit passed.
  std::string describe(const GError* error) {
    // The watchdog writes expired_ on its own thread. Without this flag a step that ran out of
    // time would be described only as cancelled.
    std::lock_guard lock(mutex_);
    return expired_ ? async::time_limit_text(kCallTimeout) : glib::error_message(error);
  }

 private:
  glib::ObjectPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool expired_ = false;
  std::thread watchdog_;
};

// Cancels the D-Bus call when the awaiting task unwinds before the reply came.
class CancelOnUnwind {
 public:
  explicit CancelOnUnwind(GCancellable* cancellable) : cancellable_(cancellable) {}
  ~CancelOnUnwind() {
    if (armed_) g_cancellable_cancel(cancellable_);
  }
  void disarm() { armed_ = false; }

 private:
  // Borrowed: the owning pointer has to be declared before this guard, so that it is destroyed
  // after it.
  GCancellable* cancellable_;
  bool armed_ = true;
};

}  // namespace

OwnedFd::~OwnedFd() {
  // -1 marks a descriptor that was taken or moved away, which is no longer ours to close.
  if (fd_ >= 0) ::close(fd_);
}

BluezBackend::BluezBackend(async::Executor executor) : executor_(std::move(executor)) {
  model_->on_resubscribe([this](const std::string& characteristic_path) {
    // The link came back: BlueZ made new characteristic objects, and they notify only on request.
    auto self = weak_from_this().lock();
    // The listener itself keeps only a bare pointer. Null here means the backend is already being
    // destroyed; otherwise the coroutine holds this reference and keeps the backend alive until
    // start_notify ends.
    if (!self) return;
    asio::co_spawn(
        executor_,
        [self, characteristic_path]() -> Task<void> {
          co_await self->start_notify(characteristic_path);
        },
        asio::detached);
  });
}

BluezBackend::~BluezBackend() {
  // Waited for, because the signal handlers and the rewatch timer carry a bare pointer to this
  // object and must be gone before its members are.
  thread_.run_and_wait([this] { stop_watching(); });
  model_->on_resubscribe(nullptr);
  std::lock_guard lock(sockets_mutex_);
  for (auto& [path, socket] : sockets_) socket->close();
}

// Tries the socket where one is wanted, then StartNotify. A characteristic whose socket is still
// open succeeds at once without a second request.
Task<CallResult<void>> BluezBackend::start_notify(std::string characteristic_path) {
  if (holds_socket(characteristic_path)) co_return CallResult<void>{};
  if (wants_socket(characteristic_path)) {
    auto acquired = co_await acquire_notify(characteristic_path);
    if (acquired) {
      auto socket = NotifySocket::start(model_, characteristic_path, acquired->socket.take(),
                                        acquired->mtu, executor_);
      // Locked only after the last co_await of this branch: a coroutine may resume on another
      // thread, and a std::mutex must be unlocked by the thread that locked it.
      std::lock_guard lock(sockets_mutex_);
      // Creates an empty entry if there was none. An existing one may be a socket that has ended,
      // since holds_socket counts only open ones.
      auto& held = sockets_[characteristic_path];
      if (held) held->close();  // an ended socket ignores this
      held = std::move(socket);
      co_return CallResult<void>{};
    }
    // A remote refusal or a vanished object goes on to StartNotify; a local failure, for instance
    // a reply without a descriptor, is returned as it is.
    if (!falls_back(acquired.error())) co_return std::unexpected(acquired.error());
  }
  MethodCall request{characteristic_path, kCharacteristicInterface, "StartNotify", nullptr, nullptr,
                     kCallTimeout};
  auto started = co_await call(std::move(request));
  if (!started) co_return std::unexpected(started.error());
  co_return CallResult<void>{};
}

// An open socket shows that the notifications were acquired, and closing it ends them without a
// D-Bus call; otherwise StopNotify is sent.
Task<CallResult<void>> BluezBackend::stop_notify(std::string characteristic_path) {
  if (holds_socket(characteristic_path)) {
    std::lock_guard lock(sockets_mutex_);
    sockets_[characteristic_path]->close();
    sockets_.erase(characteristic_path);
    co_return CallResult<void>{};
  }
  MethodCall request{characteristic_path, kCharacteristicInterface, "StopNotify", nullptr, nullptr,
                     kCallTimeout};
  auto stopped = co_await call(std::move(request));
  if (!stopped) co_return std::unexpected(stopped.error());
  co_return CallResult<void>{};
}

void BluezBackend::release_sockets(const std::string& device_path) {
  std::lock_guard lock(sockets_mutex_);
  // The slash keeps apart devices whose paths start alike: for ".../dev_1" the prefix ".../dev_1/"
  // matches ".../dev_1/service1/char2" but not ".../dev_12/service1/char2".
  auto prefix = device_path + "/";
  std::erase_if(sockets_, [&](auto& entry) {
    if (entry.first.compare(0, prefix.size(), prefix) != 0) return false;
    entry.second->close();
    return true;
  });
}

bool BluezBackend::wants_socket(const std::string& characteristic_path) const {
  // Only the measurement comes at rates where D-Bus costs: the socket is BlueZ's to one client
  // alone, so everything else stays shareable with other clients.
  static const Uuid kHeartRateMeasurement = sig_uuid(0x2a37);
  auto fields = model_->characteristic(characteristic_path);
  // A characteristic the model does not know wants no socket, so start_notify goes on to
  // StartNotify and BlueZ's answer decides.
  return fields && fields->offers_acquire && fields->uuid == kHeartRateMeasurement;
}

// Takes sockets_mutex_ itself, and that mutex is not recursive, so callers must not hold it.
bool BluezBackend::holds_socket(const std::string& characteristic_path) {
  std::lock_guard lock(sockets_mutex_);
  auto held = sockets_.find(characteristic_path);
  return held != sockets_.end() && held->second->open();
}

Task<CallResult<AcquiredNotify>> BluezBackend::acquire_notify(
    const std::string& characteristic_path) {
  // Works as call() does, but through the GLib function that also delivers file descriptors; the
  // plain one would leave the socket out of the result.
  auto reply =
      std::make_shared<Reply<CallResult<AcquiredNotify>>>(co_await asio::this_coro::executor);
  glib::ObjectPtr<GCancellable> cancellable(g_cancellable_new());
  thread_.invoke(
      [this, path = characteristic_path, reply, keep = glib::share(cancellable.get())]() mutable {
        if (!connection_ || !model_->bluez_present()) {
          reply->fulfil(std::unexpected(bluez_absent_error("AcquireNotify")));
          return;
        }
        // The arguments are a tuple holding one empty options dictionary. Naming "(hq)" makes GLib
        // turn a reply of another type into an error, so finish_acquire can unpack it unchecked.
        // The PendingAcquire passes to finish_acquire, which frees it.
        g_dbus_connection_call_with_unix_fd_list(
            connection_.get(), kBluezName, path.c_str(), kCharacteristicInterface, "AcquireNotify",
            g_variant_new_parsed("(@a{sv} {},)"), G_VARIANT_TYPE("(hq)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(kCallTimeout.count()), nullptr,
            keep.get(), finish_acquire, new PendingAcquire{reply});
      });
  CancelOnUnwind cancel_on_unwind(cancellable.get());
  auto outcome = co_await reply->take();
  cancel_on_unwind.disarm();
  co_return outcome;
}

Task<Status> BluezBackend::start() {
  // Connecting uses GLib's blocking calls; run there, they hold up the GLib thread and not the
  // caller's executor.
  co_return co_await on_loop<Status>([this] { return connect_and_watch(); });
}

Task<CallResult<glib::VariantPtr>> BluezBackend::call(MethodCall request) {
  // Shared with the GLib side because either may finish first: if the task unwinds, the late
  // result still has a Reply to go to, and the last owner frees it.
  auto reply =
      std::make_shared<Reply<CallResult<glib::VariantPtr>>>(co_await asio::this_coro::executor);
  // Created here and not on the GLib thread, so that a task which unwinds before the posted work
  // has run can still cancel: the call then starts with a cancellable already cancelled and fails
  // at once. The closure keeps its own reference for that case.
  glib::ObjectPtr<GCancellable> cancellable(g_cancellable_new());
  thread_.invoke(
      [this, request = std::move(request), reply, keep = glib::share(cancellable.get())]() mutable {
        start_call(std::move(request), keep.get(), reply);
      });
  CancelOnUnwind cancel_on_unwind(cancellable.get());
  auto outcome = co_await reply->take();
  // The result is here, so the guard has nothing left to cancel.
  cancel_on_unwind.disarm();
  co_return outcome;
}

void BluezBackend::send(MethodCall request) {
  thread_.invoke([this, request = std::move(request)]() mutable {
    if (!connection_) return;
    // With no callback GLib marks the message as expecting no reply. Unlike start_call, this
    // checks only for a connection, not for BlueZ's presence.
    g_dbus_connection_call(connection_.get(), kBluezName, request.path.c_str(), request.interface,
                           request.method, request.parameters.get(), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           static_cast<int>(request.timeout.count()), nullptr, nullptr, nullptr);
  });
}

void BluezBackend::start_call(MethodCall request, GCancellable* cancellable,
                              std::shared_ptr<Reply<CallResult<glib::VariantPtr>>> reply) {
  // Checked on the GLib thread, where connection_ may be read. The caller gets an ordinary call
  // error, in the same form as a refusal from the bus.
  if (!connection_ || !model_->bluez_present()) {
    reply->fulfil(std::unexpected(bluez_absent_error(request.method)));
    return;
  }
  auto pending = new PendingCall{request.method, request.timeout, std::move(reply)};
  auto type = request.reply_type ? G_VARIANT_TYPE(request.reply_type) : nullptr;
  g_dbus_connection_call(connection_.get(), kBluezName, request.path.c_str(), request.interface,
                         request.method, request.parameters.get(), type,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(request.timeout.count()),
                         cancellable, finish_call, pending);
}

// ----- GLib thread -----

Status BluezBackend::connect_and_watch() {
  // Three cases: connected and watching, nothing to do; connected but without a manager, because
  // an earlier watch failed, only the watch is tried again; no connection or a closed one,
  // everything is torn down and built anew.
  if (connection_ && !g_dbus_connection_is_closed(connection_.get())) {
    return manager_ ? Status{} : watch_bluez();
  }
  stop_watching();

  // A connection of our own rather than GLib's shared one: its signals come to this thread's
  // context, and losing the bus cannot end the process (shared bus connections exit on close).
  GError* raw_error = nullptr;
  glib::CharsPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw_error));
  if (!address) {
    glib::ErrorPtr error(raw_error);
    return failure("cannot find the system bus: " + glib::error_message(error.get()));
  }
  // The limit counts from construction and covers one step. watch_bluez makes its own, so
  // connecting and watching may each take up to kCallTimeout.
  SetupLimit limit;
  glib::ObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, limit.cancellable(), &raw_error));
  if (!connection) {
    glib::ErrorPtr error(raw_error);
    return failure("cannot connect to the system bus: " + limit.describe(error.get()));
  }
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  connection_ = std::move(connection);
  // Notifications are taken off the bus on GDBus's own message thread: the hop through the GLib
  // thread and the object cache would cost more than everything else a notification needs.
  filter_id_ = g_dbus_connection_add_filter(
      connection_.get(), take_notifications, new std::shared_ptr<BluezModel>(model_),
      [](gpointer model) { delete static_cast<std::shared_ptr<BluezModel>*>(model); });
  g_signal_connect(connection_.get(), "closed", G_CALLBACK(on_bus_closed), this);
  return watch_bluez();
}

Status BluezBackend::watch_bluez() {
  GError* raw_error = nullptr;
  SetupLimit limit;
  // Also succeeds while BlueZ is not running: the flag keeps the bus from launching it, the
  // manager then has no owner, and notify::name-owner tells when one appears.
  glib::ObjectPtr<GDBusObjectManager> manager(g_dbus_object_manager_client_new_sync(
      connection_.get(), G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START, kBluezName, "/",
      nullptr, nullptr, nullptr, limit.cancellable(), &raw_error));
  if (!manager) {
    glib::ErrorPtr error(raw_error);
    return failure("cannot watch BlueZ's objects: " + limit.describe(error.get()));
  }
  manager_ = std::move(manager);
  auto watched = manager_.get();
  // Connected before the objects are read. The signals are dispatched on this same thread, so a
  // change that comes in meanwhile is delivered after load_objects and not lost.
  g_signal_connect(watched, "object-added", G_CALLBACK(on_object_added), this);
  g_signal_connect(watched, "object-removed", G_CALLBACK(on_object_removed), this);
  g_signal_connect(watched, "interface-added", G_CALLBACK(on_interface_added), this);
  g_signal_connect(watched, "interface-removed", G_CALLBACK(on_interface_removed), this);
  g_signal_connect(watched, "interface-proxy-properties-changed", G_CALLBACK(on_properties_changed),
                   this);
  g_signal_connect(watched, "notify::name-owner", G_CALLBACK(on_name_owner), this);
  load_objects();
  return {};
}

void BluezBackend::forget_bluez() {
  if (rewatch_source_) {
    if (auto source = g_main_context_find_source_by_id(thread_.context(), rewatch_source_)) {
      g_source_destroy(source);
    }
    rewatch_source_ = 0;
  }
  // Disconnected explicitly because dropping our reference need not destroy the manager, and its
  // handlers carry a bare pointer to this object.
  if (manager_) g_signal_handlers_disconnect_by_data(manager_.get(), this);
  manager_.reset();
  model_->set_bluez_owner("");
}

bool BluezBackend::missed_objects() const {
  glib::CharsPtr owner(
      g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager_.get())));
  GList* objects = g_dbus_object_manager_get_objects(manager_.get());
  // An empty GList is a null pointer; this is noted before the list is freed. No objects and no
  // owner is the normal state while BlueZ is not running.
  bool none = objects == nullptr;
  g_list_free_full(objects, g_object_unref);
  // BlueZ always exports /org/bluez: an owner without objects means GetManagedObjects failed
  // (GLib only warns about it), and the object manager would stay empty until the next owner.
  return owner && none;
}

void BluezBackend::rewatch_soon() {
  // One timer at a time: a nonzero id means a retry is already due.
  if (rewatch_source_) return;
  GSource* source = g_timeout_source_new(static_cast<guint>(kRewatchDelay.count()));
  g_source_set_callback(
      source,
      [](gpointer self) -> gboolean {
        auto backend = static_cast<BluezBackend*>(self);
        // Cleared first, since the source is firing now: otherwise forget_bluez would destroy it
        // from inside its own callback, and rewatch_soon would take it for a pending retry.
        backend->rewatch_source_ = 0;
        backend->forget_bluez();
        // Covers a manager that could not be built. If it is built but has missed the objects
        // again, load_objects has already scheduled the next try.
        if (!backend->watch_bluez()) backend->rewatch_soon();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // Attached to this thread's own context, which then holds its own reference; ours is given back
  // below.
  rewatch_source_ = g_source_attach(source, thread_.context());
  g_source_unref(source);
}

void BluezBackend::load_objects() {
  glib::CharsPtr owner(
      g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager_.get())));
  model_->set_bluez_owner(owner ? owner.get() : "");
  GList* objects = g_dbus_object_manager_get_objects(manager_.get());
  // The manager lists objects in no useful order, so there is one pass per rank. A device listed
  // ahead of its adapter is skipped in pass 0, which adds the adapter, and is added in pass 1; its
  // services follow in pass 2.
  for (int rank = 0; rank <= 2; ++rank) {
    for (auto o = objects; o; o = o->next) {
      auto object = G_DBUS_OBJECT(o->data);
      GList* interfaces = g_dbus_object_get_interfaces(object);
      for (auto i = interfaces; i; i = i->next) {
        auto name = interface_name(G_DBUS_INTERFACE(i->data));
        if (load_rank(name) != rank) continue;
        auto properties = cached_properties(G_DBUS_PROXY(i->data));
        model_->interface_added(object_path(object), name, properties.get());
      }
      g_list_free_full(interfaces, g_object_unref);
    }
  }
  g_list_free_full(objects, g_object_unref);
  if (missed_objects()) rewatch_soon();
}

void BluezBackend::stop_watching() {
  // The manager goes first, as it is built on the connection that is closed below.
  forget_bluez();
  if (connection_) {
    g_signal_handlers_disconnect_by_data(connection_.get(), this);
    if (filter_id_) g_dbus_connection_remove_filter(connection_.get(), filter_id_);
    filter_id_ = 0;
  }
  if (connection_ && !g_dbus_connection_is_closed(connection_.get())) {
    // Asynchronous and without a callback: it returns at once, and GLib keeps the connection alive
    // until the close is done.
    g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
  }
  connection_.reset();
}

// A new object comes with the interfaces it already has, so each is passed on as if it had been
// added alone. The handler ignores its manager argument, hence the null.
void BluezBackend::on_object_added(GDBusObjectManager*, GDBusObject* object, gpointer self) {
  auto backend = static_cast<BluezBackend*>(self);
  GList* interfaces = g_dbus_object_get_interfaces(object);
  for (auto i = interfaces; i; i = i->next) {
    on_interface_added(nullptr, object, G_DBUS_INTERFACE(i->data), backend);
  }
  g_list_free_full(interfaces, g_object_unref);
}

void BluezBackend::on_object_removed(GDBusObjectManager*, GDBusObject* object, gpointer self) {
  GList* interfaces = g_dbus_object_get_interfaces(object);
  for (auto i = interfaces; i; i = i->next) {
    on_interface_removed(nullptr, object, G_DBUS_INTERFACE(i->data), self);
  }
  g_list_free_full(interfaces, g_object_unref);
}

void BluezBackend::on_interface_added(GDBusObjectManager*, GDBusObject* object,
                                      GDBusInterface* interface, gpointer self) {
  auto properties = cached_properties(G_DBUS_PROXY(interface));
  static_cast<BluezBackend*>(self)->model_->interface_added(
      object_path(object), interface_name(interface), properties.get());
}

void BluezBackend::on_interface_removed(GDBusObjectManager*, GDBusObject* object,
                                        GDBusInterface* interface, gpointer self) {
  static_cast<BluezBackend*>(self)->model_->interface_removed(object_path(object),
                                                              interface_name(interface));
}

// Value-only notifications do not get this far once take_notifications has dropped them; a value
// that came along with other changes appears here again in `changed`.
void BluezBackend::on_properties_changed(GDBusObjectManagerClient*, GDBusObjectProxy* object,
                                         GDBusProxy* interface, GVariant* changed,
                                         const gchar* const* invalidated, gpointer self) {
  static_cast<BluezBackend*>(self)->model_->properties_changed(
      object_path(G_DBUS_OBJECT(object)), g_dbus_proxy_get_interface_name(interface), changed,
      invalidated);
}

// Runs when BlueZ starts, restarts or exits. After an exit the owner is null, so missed_objects()
// is false and no retry is scheduled.
void BluezBackend::on_name_owner(GObject* manager, GParamSpec*, gpointer self) {
  glib::CharsPtr owner(
      g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager)));
  auto backend = static_cast<BluezBackend*>(self);
  backend->model_->set_bluez_owner(owner ? owner.get() : "");
  if (backend->missed_objects()) backend->rewatch_soon();
}

// connection_ and manager_ are left in place: connect_and_watch finds the connection closed and
// clears both there.
void BluezBackend::on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
  // Everything BlueZ told us is void; start() connects again on the next request.
  static_cast<BluezBackend*>(self)->model_->set_bluez_owner("");
}

// Returning the message passes it on to GDBus; returning null drops it. The filter owns the
// message, so dropping it means releasing it here.
GDBusMessage* BluezBackend::take_notifications(GDBusConnection*, GDBusMessage* message,
                                               gboolean incoming, gpointer model) {
  // Messages in both directions pass through this filter, so the unrelated ones are sorted out
  // before any body is looked at.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
      g_strcmp0(g_dbus_message_get_member(message), "PropertiesChanged") != 0 ||
      g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus.Properties") != 0) {
    return message;
  }
  GVariant* body = g_dbus_message_get_body(message);
  // The type has to be certain before children are read by position. "&s" then borrows the string
  // from the body, so it is valid only as long as the message.
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv}as)"))) return message;
  const gchar* interface = nullptr;
  g_variant_get_child(body, 0, "&s", &interface);
  if (g_strcmp0(interface, kCharacteristicInterface) != 0) return message;
  glib::VariantPtr changed(g_variant_get_child_value(body, 1));
  // Null both when "Value" did not change and when it is not a byte array.
  glib::VariantPtr value(g_variant_lookup_value(changed.get(), "Value", G_VARIANT_TYPE_BYTESTRING));
  if (!value) return message;

  auto& target = *static_cast<std::shared_ptr<BluezModel>*>(model);
  // The sender goes along so that the model can tell BlueZ's signals from those of other bus
  // clients.
  bool from_bluez = target->value_arrived(g_dbus_message_get_sender(message),
                                          g_dbus_message_get_path(message), value.get());
  glib::VariantPtr invalidated(g_variant_get_child_value(body, 2));
  // A change of {"Value"} with nothing invalidated counts as value-only; {"Value", "Notifying"}
  // has two entries and must still reach the object cache.
  bool value_only =
      g_variant_n_children(changed.get()) == 1 && g_variant_n_children(invalidated.get()) == 0;
  // Nothing is left in a value-only signal for the object cache: no need to wake the GLib thread.
  if (from_bluez && value_only) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

}  // namespace quellmora::ble::bluez
