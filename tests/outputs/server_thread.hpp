#pragma once
// An HttpServer on a thread of its own with its own GLib main context, as the outputs run it, for
// tests and benchmarks that drive it from outside with raw sockets.
#include <glib.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "outputs/http_server.hpp"

namespace quellmora::outputs::probe {

class ServerThread {
 public:
  // Starts the server on `scope.port`; check error() for a failed start.
  explicit ServerThread(ServerScope scope, ServerLimits limits = {});
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  const std::string& error() const { return error_; }
  // Runs `work` with the server on its thread and waits for it.
  template <class F>
  auto on_thread(F work) -> decltype(work(std::declval<HttpServer&>())) {
    using T = decltype(work(std::declval<HttpServer&>()));
    std::promise<T> done;
    invoke([&] {
      if constexpr (std::is_void_v<T>) {
        work(*server_);
        done.set_value();
      } else {
        done.set_value(work(*server_));
      }
    });
    return done.get_future().get();
  }

 private:
  void invoke(std::function<void()> work);

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::unique_ptr<HttpServer> server_;
  std::string error_;
  std::thread thread_;
};

}  // namespace quellmora::outputs::probe
