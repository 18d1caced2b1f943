/*
 * Gives tests two kinds of client for the browser-source server. The raw ones build a request as
 * text, send it over a blocking loopback socket and split whatever comes back into status, head
 * and body. The WebSocket ones are asynchronous: their callbacks run only while a SoupLoop on the
 * same thread is iterated, so a test creates the loop, then the clients, then calls run_until.
 */
#include "soup_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace quellmora::outputs::probe {

// Binding to port 0 lets the system choose, and getsockname reads the choice back. Nothing
// reserves the port once the socket is closed.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

namespace {

// Whether `bytes` hold a whole answer: an upgrade's head, or a head and its Content-Length.
bool complete(const std::string& bytes) {
  auto end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  // A 101 answer has no body and its connection stays open, so the head is all there is to wait
  // for.
  if (bytes.starts_with("HTTP/1.1 101")) return true;
  std::string head = bytes.substr(0, end);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto length = head.find("content-length:");
  // Without a length only the closing of the connection marks the end, so reading goes on.
  if (length == std::string::npos) return false;
  // With a head of 34 bytes, a blank line of 4 and Content-Length 2, the answer is whole at 40
  // bytes: 40 - 34 - 4 = 2.
  return bytes.size() - end - 4 >= std::stoul(head.substr(length + 15));
}

}  // namespace

RawAnswer raw_http(std::uint16_t port, const std::string& request) {
  RawAnswer answer;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A receive that stays silent for 20 seconds fails and ends the loop below, and whatever had
  // arrived is still parsed.
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
    // A kept-alive connection stays open: stop at the end of the answer.
    if (complete(bytes)) break;
  }
  ::close(fd);
  auto end = bytes.find("\r\n\r\n");
  // If no blank line came, `end` is npos and all the text becomes the head.
  answer.head = bytes.substr(0, end);
  if (end != std::string::npos) answer.body = bytes.substr(end + 4);
  // In "HTTP/1.1 200" the code starts at offset 9. Status stays 0 when the connection failed or
  // too little arrived.
  if (bytes.size() > 12) answer.status = std::stoul(bytes.substr(9, 3));
  return answer;
}

RawAnswer http_get(std::uint16_t port, const std::string& path, const std::string& host,
                   const std::string& origin, const std::string& method) {
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  request += "Connection: close\r\n\r\n";
  return raw_http(port, request);
}

RawAnswer websocket_upgrade(std::uint16_t port, const std::string& host,
                            const std::string& origin) {
  std::string request = "GET /ws HTTP/1.1\r\nHost: " + host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  return raw_http(port, request + "\r\n");
}

// libsoup uses the thread's default context, so the loop must exist before a client is made. That
// is why WebSocketClient asks for a SoupLoop it never reads.
SoupLoop::SoupLoop() : context_(g_main_context_new()) {
  g_main_context_push_thread_default(context_);
}

SoupLoop::~SoupLoop() {
  // Dispatches what is already pending while this context is still the thread's default.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

bool SoupLoop::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // A timeout source wakes the loop so the deadline is checked even when nothing arrives.
  GSource* tick = g_timeout_source_new(50);
  g_source_set_callback(
      tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, context_);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(context_, TRUE);
  g_source_destroy(tick);
  g_source_unref(tick);
  // Asked once more, so a condition met by the very last iteration still counts after the
  // deadline.
  return done();
}

WebSocketClient::WebSocketClient(SoupLoop&, std::uint16_t port, OnText on_text)
    : session_(soup_session_new()), on_text_(std::move(on_text)) {
  std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
  SoupMessage* message = soup_message_new("GET", url.c_str());
  soup_session_websocket_connect_async(session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                       nullptr, on_connected, this);
  g_object_unref(message);
}

WebSocketClient::~WebSocketClient() {
  if (connection_) {
    // The handler holds a bare pointer to this object, so it is removed before the object goes.
    g_signal_handlers_disconnect_by_data(connection_, this);
    g_object_unref(connection_);
  }
  g_object_unref(session_);
}

gushort WebSocketClient::close_code() const {
  return connection_ ? soup_websocket_connection_get_close_code(connection_) : 0;
}

void WebSocketClient::on_connected(GObject* session, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<WebSocketClient*>(data);
  GError* error = nullptr;
  self->connection_ = soup_session_websocket_connect_finish(SOUP_SESSION(session), result, &error);
  if (!self->connection_) {
    // Lets a test wait for either outcome instead of running into the time limit when the server
    // refuses.
    self->failed_ = true;
    g_error_free(error);
    return;
  }
  g_signal_connect(self->connection_, "message", G_CALLBACK(on_message), self);
}

void WebSocketClient::on_message(SoupWebsocketConnection*, gint type, GBytes* bytes,
                                 gpointer data) {
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  auto* self = static_cast<WebSocketClient*>(data);
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Built from the size, so a zero byte inside the message does not cut it short.
  std::string message(text, size);
  // The callback runs before the message is stored, so texts() does not contain it yet at that
  // moment.
  if (self->on_text_) self->on_text_(message);
  self->texts_.push_back(std::move(message));
}

}  // namespace quellmora::outputs::probe
