#pragma once
// Clients of the browser-source server for tests and benchmarks: raw HTTP over a socket (so any
// Host or Origin can be sent as written) and WebSocket clients on a GLib context of their own.
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quellmora::outputs::probe {

struct RawAnswer {
  unsigned status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// A loopback port that was free a moment ago.
std::uint16_t free_port();
// Sends `request` as written to 127.0.0.1:port and reads the answer until the server closes.
RawAnswer raw_http(std::uint16_t port, const std::string& request);
// A GET with the given Host (and Origin, when not empty), closing the connection afterwards.
RawAnswer http_get(std::uint16_t port, const std::string& path, const std::string& host,
                   const std::string& origin = "", const std::string& method = "GET");
// A WebSocket upgrade request to /ws, as a browser sends it.
RawAnswer websocket_upgrade(std::uint16_t port, const std::string& host, const std::string& origin);

// Drives a context of its own; every client made from it lives on it.
class SoupLoop {
 public:
  SoupLoop();
  ~SoupLoop();
  GMainContext* context() const { return context_; }
  // Iterates until `done` holds or the limit passes; returns `done()`.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  GMainContext* context_;
};

class WebSocketClient {
 public:
  using OnText = std::function<void(const std::string&)>;
  // Connects to ws://127.0.0.1:port/ws; check connected() after running the loop.
  WebSocketClient(SoupLoop& loop, std::uint16_t port, OnText on_text);
  ~WebSocketClient();
  bool connected() const { return connection_ != nullptr; }
  bool failed() const { return failed_; }
  const std::vector<std::string>& texts() const { return texts_; }
  // The code the server closed with; 0 while the socket is open.
  gushort close_code() const;

 private:
  static void on_connected(GObject* session, GAsyncResult* result, gpointer data);
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data);

  SoupSession* session_;
  SoupWebsocketConnection* connection_ = nullptr;
  bool failed_ = false;
  OnText on_text_;
  std::vector<std::string> texts_;
};

}  // namespace quellmora::outputs::probe
