/*
 * Answers HTTP requests and feeds WebSocket clients through libsoup, on connections that the gate
 * accepts and hands over. A request first meets check(), which refuses it or lets it go on to
 * serve() or, on the socket path, to the handshake and opened(). broadcast() gives a text to each
 * client, which sends it at once or holds it until its socket has room. The Impl is the data of
 * these callbacks, so its destructor stops the gate and disconnects the signals before it lets the
 * server go.
 */
#include "outputs/http_server.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::outputs {
namespace {

constexpr std::string_view kPagePath = "/overlay";
constexpr std::string_view kPageAsset = "/browser-source.html";
// Compared as a prefix: "/assets/browser-source.js" is looked up, while other files under
// "/assets/" get a 404.
constexpr std::string_view kPageFilesPrefix = "/assets/browser-source";
constexpr std::string_view kApiPath = "/api/heart-rate";
constexpr const char* kSocketPath = "/ws";

// Tells a header that is absent (nullopt) from one that is present but empty.
std::optional<std::string> header(SoupServerMessage* message, const char* name) {
  const char* value =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Replacing rather than appending leaves one value of each header. With no-store, a client does
// not show an old heart rate from its cache.
void set_common_headers(SoupServerMessage* message) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
}

void respond(SoupServerMessage* message, unsigned status, const char* mime_type,
             std::string_view body) {
  set_common_headers(message);
  soup_server_message_set_status(message, status, nullptr);
  // libsoup writes the body after this returns, and the body may be a temporary string such as the
  // snapshot, so it is copied.
  soup_server_message_set_response(message, mime_type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// Scripts and styles only from this server; the page's socket only to the address it came from.
void set_page_policy(SoupServerMessage* message) {
  std::string host = header(message, "Host").value_or("");
  std::string policy =
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
      "font-src 'self'; connect-src 'self' ws://" +
      host + "; base-uri 'none'; form-action 'none'";
  soup_message_headers_replace(soup_server_message_get_response_headers(message),
                               "Content-Security-Policy", policy.c_str());
}

// Whether the request announces a body. None is wanted, and libsoup would read a body whole into
// memory, refused or not.
bool has_body(SoupServerMessage* message) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  // A chunked body announces no length, so the header alone is enough; "Content-Length: 0" counts
  // as no body.
  return soup_message_headers_get_one(headers, "Transfer-Encoding") ||
         soup_message_headers_get_content_length(headers) > 0;
}

// A whole answer in raw bytes, as libsoup no longer writes to a stolen connection. Content-Length
// must match the text: "refused" and the line feed make 8 bytes.
constexpr std::string_view kBodyRefused =
    "HTTP/1.1 413 Payload Too Large\r\n"
    "Connection: close\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 8\r\n"
    "\r\n"
    "refused\n";

void close_after_write(GObject* output, GAsyncResult* result, gpointer data) {
  // The outcome is ignored, as the connection is closed whether or not the client got the answer.
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(output), result, nullptr, nullptr);
  glib::ObjectPtr<GIOStream> stream(static_cast<GIOStream*>(data));
  g_io_stream_close(stream.get(), nullptr, nullptr);
}

// Takes the connection from libsoup before it reads the body, answers and closes it.
void refuse_body(SoupServerMessage* message) {
  // The stolen stream comes with a reference, which close_after_write() gives up.
  GIOStream* stream = soup_server_message_steal_connection(message);
  if (!stream) return;
  // Asynchronous, so that a slow client does not hold up the main loop. The text is a constant and
  // outlives the write.
  g_output_stream_write_all_async(g_io_stream_get_output_stream(stream), kBodyRefused.data(),
                                  kBodyRefused.size(), G_PRIORITY_DEFAULT, nullptr,
                                  close_after_write, stream);
}

}  // namespace

// One WebSocket client and what waits for room in its socket.
class SocketClient {
 public:
  explicit SocketClient(SoupWebsocketConnection* connection)
      : connection_(static_cast<SoupWebsocketConnection*>(g_object_ref(connection))) {}
  ~SocketClient() {
    // The waiting source has this object as its data and must not fire after it.
    stop_waiting();
    g_object_unref(connection_);
  }
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  SoupWebsocketConnection* connection() const { return connection_; }

  // A text goes out at once, is held, or is dropped if the socket is no longer open. If states A
  // and B and a style C arrive while the socket is full, B replaces A, and later B and C are sent.
  void send(HttpServer::Channel channel, const std::string& text) {
    if (soup_websocket_connection_get_state(connection_) != SOUP_WEBSOCKET_STATE_OPEN) return;
    // While older texts wait, a new one is held even if room has appeared, or it would overtake
    // them.
    if (!waiting_ && has_room()) {
      soup_websocket_connection_send_text(connection_, text.c_str());
      return;
    }
    // Behind: the newest of the channel replaces what waits, and goes out once there is room.
    held_[static_cast<std::size_t>(channel)] = text;
    if (!waiting_) wait_for_room();
  }

 private:
  // Room in the socket means libsoup writes at once rather than queueing without limit.
  bool has_room() const {
    GOutputStream* output = socket_output();
    // A stream that cannot be polled counts as having room, since there would be no way to wait
    // for it.
    return !G_IS_POLLABLE_OUTPUT_STREAM(output) ||
           g_pollable_output_stream_is_writable(G_POLLABLE_OUTPUT_STREAM(output));
  }

  GOutputStream* socket_output() const {
    return g_io_stream_get_output_stream(soup_websocket_connection_get_io_stream(connection_));
  }

  void wait_for_room() {
    GOutputStream* output = socket_output();
    if (!G_IS_POLLABLE_OUTPUT_STREAM(output)) return;
    // Logged once in a client's life, however often it falls behind.
    if (!reported_) {
      reported_ = true;
      std::fprintf(stderr,
                   "[browser-source] a WebSocket client is not keeping up; it gets only the "
                   "newest values\n");
    }
    waiting_ = g_pollable_output_stream_create_source(G_POLLABLE_OUTPUT_STREAM(output), nullptr);
    // The source calls with the stream as first argument, unlike a plain GSourceFunc, hence the
    // cast.
    g_source_set_callback(waiting_, G_SOURCE_FUNC(on_room), this, nullptr);
    g_source_attach(waiting_, g_main_context_get_thread_default());
  }

  static gboolean on_room(GObject*, gpointer data) {
    auto* self = static_cast<SocketClient*>(data);
    // Clears waiting_ first, so that later texts can again be sent directly.
    self->stop_waiting();
    // Goes by channel number, so a held state leaves before a held style, whichever came first.
    for (auto& held : self->held_) {
      if (!held) continue;
      if (soup_websocket_connection_get_state(self->connection_) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_send_text(self->connection_, held->c_str());
      // Also empties the slot of a socket that is closing, whose text can no longer be delivered.
      held.reset();
    }
    return G_SOURCE_REMOVE;
  }

  void stop_waiting() {
    if (!waiting_) return;
    g_source_destroy(waiting_);
    g_source_unref(std::exchange(waiting_, nullptr));
  }

  SoupWebsocketConnection* connection_;
  // One slot for each Channel, indexed by its value (kState 0, kStyle 1); another channel needs a
  // larger array.
  std::array<std::optional<std::string>, 2> held_;
  GSource* waiting_ = nullptr;
  bool reported_ = false;
};

struct HttpServer::Impl {
  ServerScope scope;
  ServerContent content;
  SoupServer* server = nullptr;
  std::unique_ptr<ConnectionGate> gate;
  std::vector<std::unique_ptr<SocketClient>> clients;

  ~Impl() {
    // Goes first, because the gate's take function uses the server by a bare pointer.
    gate.reset();
    for (const auto& client : clients) {
      SoupWebsocketConnection* connection = client->connection();
      // Before the close, or closed() could erase from the list while this loop walks it.
      g_signal_handlers_disconnect_by_data(connection, this);
      if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
    clients.clear();
    if (server) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
  }

  static void check(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Comes before the other checks, as even a refusal by status would let libsoup read the body.
    if (has_body(message)) return refuse_body(message);
    // Every plain answer ends its connection: libsoup 3.2 does not notice a client closing a
    // kept-alive one, and a browser source asks rarely enough.
    if (!header(message, "Upgrade"))
      soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                                   "close");
    RequestFacts facts{soup_server_message_get_method(message), header(message, "Host"),
                       header(message, "Origin")};
    Verdict verdict = check_request(facts, self->scope);
    // Without a status, libsoup goes on to the handler of the path.
    if (verdict == Verdict::kAllowed) return;
    // A status set here skips every later handler, the WebSocket handshake included.
    respond(message, http_status(verdict), "text/plain; charset=utf-8", "refused\n");
    // Tells a client that used another method which ones would work.
    if (verdict == Verdict::kNotReadOnly)
      soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                   "GET, HEAD");
  }

  static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string_view wanted = path;
    if (wanted == kApiPath) {
      respond(message, SOUP_STATUS_OK, "application/json; charset=utf-8", self->content.snapshot());
      return;
    }
    // "/overlay" becomes "/browser-source.html", and a path with the prefix is looked up as it is.
    // Any other path becomes empty and gets a 404, "/browser-source.html" itself included.
    std::string_view asset_path = wanted == kPagePath                    ? kPageAsset
                                  : wanted.starts_with(kPageFilesPrefix) ? wanted
                                                                         : "";
    auto asset = asset_path.empty() ? std::nullopt : self->content.assets(asset_path);
    if (!asset) {
      respond(message, SOUP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "not found\n");
      return;
    }
    // libsoup wants a terminated C string, which a string_view does not promise.
    std::string mime_type(asset->mime_type);
    respond(message, SOUP_STATUS_OK, mime_type.c_str(), asset->bytes);
    // Only the page needs the policy, as a browser applies it to the document and what that loads.
    if (wanted == kPagePath) set_page_policy(message);
  }

  static void opened(SoupServer*, SoupServerMessage* message, const char*,
                     SoupWebsocketConnection* connection, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // An open WebSocket is never idle: its keepalive finds a client that went away.
    self->gate->lift_deadline(soup_server_message_get_remote_address(message));
    // A broadcast cannot slip in between this and the greeting, as both run on the same thread.
    self->clients.push_back(std::make_unique<SocketClient>(connection));
    g_signal_connect(connection, "closed", G_CALLBACK(closed), self);
    // In seconds: libsoup pings the client every half minute.
    soup_websocket_connection_set_keepalive_interval(connection, 30);
    for (const auto& text : self->content.greeting())
      soup_websocket_connection_send_text(connection, text.c_str());
  }

  // Runs when a connection has closed, from either side. Erasing the client also ends its wait for
  // room and drops its reference to the connection.
  static void closed(SoupWebsocketConnection* connection, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto found = std::ranges::find(self->clients, connection, &SocketClient::connection);
    if (found == self->clients.end()) return;
    g_signal_handlers_disconnect_by_data(connection, self);
    self->clients.erase(found);
  }
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpServer::~HttpServer() = default;

Result<std::unique_ptr<HttpServer>> HttpServer::start(const ServerScope& scope,
                                                      ServerContent content, ServerLimits limits) {
  // On the heap from the start, so that the pointer given to the callbacks below stays valid when
  // the HttpServer takes the Impl over.
  auto impl = std::make_unique<Impl>();
  impl->scope = scope;
  impl->content = std::move(content);
  impl->server = soup_server_new("server-header", "quellmora-desktop", nullptr);
  // libsoup uses only the handler with the longest matching path, so a check on "/" alone would
  // leave "/ws" unchecked.
  for (const char* path : {"/", kSocketPath})
    soup_server_add_early_handler(impl->server, path, Impl::check, impl.get(), nullptr);
  soup_server_add_handler(impl->server, "/", Impl::serve, impl.get(), nullptr);
  // The first null lets libsoup accept any origin; it is check() that passes the Origin header to
  // check_request().
  soup_server_add_websocket_handler(impl->server, kSocketPath, nullptr, nullptr, Impl::opened,
                                    impl.get(), nullptr);
  // The server listens through the gate, which hands it each connection it lets in.
  SoupServer* server = impl->server;
  auto take = [server](GSocketConnection* connection) {
    // Either address can be missing if the client has already left; the result is then false and
    // the gate closes the connection.
    glib::ObjectPtr<GSocketAddress> local(
        g_socket_connection_get_local_address(connection, nullptr));
    glib::ObjectPtr<GSocketAddress> remote(
        g_socket_connection_get_remote_address(connection, nullptr));
    return local && remote &&
           soup_server_accept_iostream(server, G_IO_STREAM(connection), local.get(), remote.get(),
                                       nullptr);
  };
  // Comes after the handlers are in place, so that the first connection already finds them. If it
  // fails, the Impl's destructor releases the server.
  auto gate = ConnectionGate::open(scope, limits, take, impl->content.listener_changed);
  if (!gate) return failure(gate.error());
  impl->gate = std::move(*gate);
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

void HttpServer::broadcast(Channel channel, const std::string& text) {
  for (const auto& client : impl_->clients) client->send(channel, text);
}

std::size_t HttpServer::client_count() const {
  return impl_->clients.size();
}

std::size_t HttpServer::connection_count() const {
  return impl_->gate->open_count();
}

const std::optional<std::string>& HttpServer::listener_trouble() const {
  return impl_->gate->trouble();
}

}  // namespace quellmora::outputs
