#pragma once
// The browser-source server (libsoup 3): the overlay page and its files, the live API and the
// WebSocket that pushes every change. It serves on the thread-default GLib main context of the
// thread that starts it and must be used and destroyed on that thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/connection_gate.hpp"
#include "outputs/request_policy.hpp"
#include "platform/result.hpp"

namespace quellmora::outputs {

struct Asset {
  std::string_view mime_type;
  std::string_view bytes;
};

// Finds one of the front end's built files by path ("/browser-source.html", "/assets/...").
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

struct ServerContent {
  AssetLookup assets;
  // The live API's answer.
  std::function<std::string()> snapshot;
  // What a new WebSocket client gets first (the snapshot and the style).
  std::function<std::vector<std::string>()> greeting;
  // Runs when the listener stops or resumes accepting connections (see listener_trouble()).
  std::function<void()> listener_changed;
};

class HttpServer {
 public:
  static Result<std::unique_ptr<HttpServer>> start(const ServerScope& scope, ServerContent content,
                                                   ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // What a WebSocket message carries: the whole live state, or the overlay's style.
  enum class Channel { kState, kStyle };
  // Sends a text message to every open WebSocket. A client whose socket is full gets, once it
  // drains, only the newest message of each channel; nothing piles up for it.
  void broadcast(Channel channel, const std::string& text);
  std::size_t client_count() const;
  // Open connections of any kind, WebSockets included.
  std::size_t connection_count() const;
  // Why the server accepts no new connection just now (it retries by itself), as the settings
  // panel shows it.
  const std::optional<std::string>& listener_trouble() const;

 private:
  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quellmora::outputs
