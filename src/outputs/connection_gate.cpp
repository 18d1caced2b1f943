/*
 * Accepts connections one at a time: a finished accept either hands its connection to admit() and
 * starts the next accept, or pauses and leaves that to a timer. An admitted connection gets a list
 * entry with a deadline timer and a weak reference, which removes the entry when the connection
 * object dies. GLib holds the addresses of the Impl and of the entries as callback data, so both
 * must stay where they are until their sources and weak references are gone. The callbacks run on
 * the opening thread's main context, hence no locks.
 */
#include "outputs/connection_gate.hpp"

#include <algorithm>
#include <cstdio>
#include <list>
#include <utility>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::outputs {
namespace {

// "address:port" of a connection's far end; unique among the open connections.
std::string peer_key(GSocketAddress* address) {
  // The macro is false for null as well, so a missing address and one that is not IP both give an
  // empty key.
  if (!G_IS_INET_SOCKET_ADDRESS(address)) return {};
  auto* inet = G_INET_SOCKET_ADDRESS(address);
  glib::CharsPtr host(g_inet_address_to_string(g_inet_socket_address_get_address(inet)));
  // An IPv6 host gets no brackets, which does no harm as the key is only compared with other keys
  // made here.
  return std::string(host.get()) + ":" + std::to_string(g_inet_socket_address_get_port(inet));
}

std::string peer_key(GSocketConnection* connection) {
  // The address cannot be had once the client has already gone; the key is then empty.
  glib::ObjectPtr<GSocketAddress> remote(
      g_socket_connection_get_remote_address(connection, nullptr));
  return remote ? peer_key(remote.get()) : std::string();
}

// Destroying detaches the source from its context, so its callback cannot run any more; the unref
// gives up the reference held in the field. Nulling the field makes a second call do nothing.
void destroy_source(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(std::exchange(source, nullptr));
}

// With allow_lan the port is bound on every interface; otherwise only on IPv4 loopback, out of
// reach of other machines.
Status listen(GSocketListener* listener, const ServerScope& scope) {
  GError* raw = nullptr;
  bool listening = false;
  if (scope.allow_lan) {
    listening = g_socket_listener_add_inet_port(listener, scope.port, nullptr, &raw);
  } else {
    glib::ObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    glib::ObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), scope.port));
    listening = g_socket_listener_add_address(listener, address.get(), G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, &raw);
  }
  // Takes the GError over, so that it is freed on each of the returns below.
  glib::ErrorPtr error(raw);
  if (listening) return {};
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE))
    return failure(port_taken_message(scope.port));
  return failure("浏览器源无法启动：" + glib::error_message(error.get()));
}

}  // namespace

std::string port_taken_message(std::uint16_t port) {
  return "端口 " + std::to_string(port) + " 已被占用，请换一个端口或关闭占用它的程序";
}

struct ConnectionGate::Impl {
  // One open connection. It is not held: libsoup owns it, and its end is seen by a weak reference.
  struct Open {
    // Leads gone(), which is given only the entry, back to the list that holds it.
    Impl* gate;
    GSocketConnection* connection;
    std::string peer;
    // Null once the deadline has expired or was lifted.
    GSource* deadline = nullptr;
  };

  ServerLimits limits;
  Take take;
  std::function<void()> accepting_changed;
  GSocketListener* listener = g_socket_listener_new();
  GCancellable* cancellable = g_cancellable_new();
  // Set only during the pause after a failed accept.
  GSource* retry = nullptr;
  std::optional<std::string> trouble;
  // A list, because timers and weak references keep pointers to its elements; a vector would move
  // them as it grows.
  std::list<Open> open;
  // Keeps the log to one line for each spell of being full; reset when a connection is admitted
  // again.
  bool reported_full = false;

  ~Impl() {
    // The outstanding accept still calls accepted() later, with the cancelled error by which it
    // knows not to touch this object.
    g_cancellable_cancel(cancellable);
    destroy_source(retry);
    for (auto& each : open) {
      // A connection may outlive the gate, and would then call gone() with an entry that no longer
      // exists.
      g_object_weak_unref(G_OBJECT(each.connection), gone, &each);
      destroy_source(each.deadline);
    }
    g_socket_listener_close(listener);
    g_object_unref(listener);
    g_object_unref(cancellable);
  }

  void accept_next() { g_socket_listener_accept_async(listener, cancellable, accepted, this); }

  static void accepted(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GSocketConnection* connection =
        g_socket_listener_accept_finish(G_SOCKET_LISTENER(source), result, nullptr, &raw);
    glib::ErrorPtr error(raw);
    // Cancelled only by the destructor: `data` is gone.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<Impl*>(data);
    if (!connection) return self->pause(glib::error_message(error.get()));
    // A success ends the trouble, which also tells the owner that connections are accepted again.
    self->set_trouble(std::nullopt);
    self->admit(connection);
    // Drops the reference that the accept returned. If nobody took the connection, it dies here
    // and gone() removes its entry.
    g_object_unref(connection);
    self->accept_next();
  }

  // Out of descriptors, most likely: accepting at once would fail again at once.
  void pause(const std::string& why) {
    // Asked before set_trouble() below, so that only the first of several failures in a row is
    // logged.
    if (!trouble)
      std::fprintf(stderr, "[browser-source] accepting a connection failed (%s); retrying\n",
                   why.c_str());
    set_trouble("浏览器源暂时无法接受新连接（" + why + "），正在重试");
    retry = g_timeout_source_new(static_cast<guint>(limits.accept_retry.count()));
    g_source_set_callback(retry, resume, this, nullptr);
    g_source_attach(retry, g_main_context_get_thread_default());
  }

  static gboolean resume(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Only the reference is dropped here, as returning G_SOURCE_REMOVE destroys the source. The
    // null keeps the destructor from releasing it again.
    g_source_unref(std::exchange(self->retry, nullptr));
    self->accept_next();
    return G_SOURCE_REMOVE;
  }

  void set_trouble(std::optional<std::string> next) {
    // Retries that fail for the same reason, every 500 ms by default, do not call the owner each
    // time.
    if (next == trouble) return;
    trouble = std::move(next);
    if (accepting_changed) accepting_changed();
  }

  void admit(GSocketConnection* connection) {
    // With the default limit of 64, the 65th connection is closed here and never gets an entry.
    if (open.size() >= limits.connections) {
      if (!std::exchange(reported_full, true))
        std::fprintf(stderr,
                     "[browser-source] %zu connections are open; new ones are closed at once\n",
                     open.size());
      g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
      return;
    }
    reported_full = false;
    // Counted before libsoup sees it: libsoup may read a waiting request, and open a WebSocket,
    // before take() returns.
    auto& entry = open.emplace_back(Open{this, connection, peer_key(connection)});
    // Runs gone() when the last reference to the connection is dropped, whoever holds it.
    g_object_weak_ref(G_OBJECT(connection), gone, &entry);
    entry.deadline = g_timeout_source_new(static_cast<guint>(limits.deadline.count()));
    g_source_set_callback(entry.deadline, expire, &entry, nullptr);
    g_source_attach(entry.deadline, g_main_context_get_thread_default());
    // A refused connection is closed here, but its entry stays until accepted() drops the
    // reference.
    if (!take(connection)) g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  }

  // Shutting the socket down (not closing it, which libsoup still polls) ends libsoup's reads
  // and writes on it, and libsoup lets the connection go.
  static gboolean expire(gpointer data) {
    auto* entry = static_cast<Open*>(data);
    // The source ends by the return value below. The entry itself stays and counts towards the
    // limit until gone() runs.
    g_source_unref(std::exchange(entry->deadline, nullptr));
    g_socket_shutdown(g_socket_connection_get_socket(entry->connection), TRUE, TRUE, nullptr);
    return G_SOURCE_REMOVE;
  }

  static void gone(gpointer data, GObject*) {
    auto* entry = static_cast<Open*>(data);
    Impl* self = entry->gate;
    // The timer has the entry as its data, so it must end before the entry is erased.
    destroy_source(entry->deadline);
    // Compared by address, as two entries could both have an empty peer.
    self->open.remove_if([&](const Open& each) { return &each == entry; });
  }
};

ConnectionGate::ConnectionGate(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ConnectionGate::~ConnectionGate() = default;

Result<std::unique_ptr<ConnectionGate>> ConnectionGate::open(
    const ServerScope& scope, ServerLimits limits, Take take,
    std::function<void()> accepting_changed) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->take = std::move(take);
  impl->accepting_changed = std::move(accepting_changed);
  // On failure the Impl is destroyed with no accept under way yet, so no callback is left behind.
  if (auto listening = listen(impl->listener, scope); !listening) return failure(listening.error());
  impl->accept_next();
  return std::unique_ptr<ConnectionGate>(new ConnectionGate(std::move(impl)));
}

const std::optional<std::string>& ConnectionGate::trouble() const {
  return impl_->trouble;
}

std::size_t ConnectionGate::open_count() const {
  return impl_->open.size();
}

// Does nothing for an unknown peer or for a deadline that has already gone. The connection still
// counts towards the limit.
void ConnectionGate::lift_deadline(GSocketAddress* peer) {
  std::string key = peer_key(peer);
  auto found = std::ranges::find(impl_->open, key, &Impl::Open::peer);
  if (found != impl_->open.end()) destroy_source(found->deadline);
}

}  // namespace quellmora::outputs
