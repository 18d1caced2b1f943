#pragma once
// The browser source's listening sockets and every connection taken from them. Connections are
// counted, capped and given a deadline here rather than in libsoup, so that no client can hold
// descriptors or memory for long, and a failed accept (no descriptor left) is retried after a
// pause instead of ending the listener. Lives on the thread-default GLib main context of the
// thread that opens it.
#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "outputs/request_policy.hpp"
#include "platform/result.hpp"

namespace quellmora::outputs {

struct ServerLimits {
  // Connections open at once, WebSockets included; beyond it a new one is closed at once.
  std::size_t connections = 64;
  // How long a connection has for its request and the answer; a WebSocket has no deadline.
  std::chrono::milliseconds deadline = std::chrono::seconds(10);
  // The pause after a failed accept before the next try.
  std::chrono::milliseconds accept_retry = std::chrono::milliseconds(500);
};

// The failure that opening reports when the port is in use, as the settings panel shows it.
std::string port_taken_message(std::uint16_t port);

class ConnectionGate {
 public:
  // Takes an accepted connection over (it holds its own reference); false closes it.
  using Take = std::function<bool(GSocketConnection* connection)>;

  // `accepting_changed` runs whenever trouble() changes.
  static Result<std::unique_ptr<ConnectionGate>> open(const ServerScope& scope, ServerLimits limits,
                                                      Take take,
                                                      std::function<void()> accepting_changed);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // Why no new connection is accepted just now, as the settings panel shows it.
  const std::optional<std::string>& trouble() const;
  std::size_t open_count() const;
  // The connection from `peer` stays open as long as it likes (it became a WebSocket).
  void lift_deadline(GSocketAddress* peer);

 private:
  struct Impl;
  explicit ConnectionGate(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quellmora::outputs
