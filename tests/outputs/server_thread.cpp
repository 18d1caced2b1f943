/*
 * Runs an HttpServer with fixed content on its own thread and main context. The constructor waits
 * until the start has succeeded or failed, and other threads then reach the server only through
 * work queued on that context. The server is created and destroyed on its own thread.
 */
#include "server_thread.hpp"

namespace quellmora::outputs::probe {
namespace {

ServerContent plain_content() {
  return {
      .assets = [](std::string_view) { return std::nullopt; },
      .snapshot = [] { return std::string(R"({"bpm":72})"); },
      .greeting = [] { return std::vector<std::string>{R"({"type":"snapshot"})"}; },
      .listener_changed = {},
  };
}

}  // namespace

ServerThread::ServerThread(ServerScope scope, ServerLimits limits) {
  std::promise<void> started;
  // Capturing the local promise by reference works because the constructor waits for it; scope and
  // limits are copied.
  thread_ = std::thread([&, scope, limits] {
    g_main_context_push_thread_default(context_);
    auto result = HttpServer::start(scope, plain_content(), limits);
    if (result)
      server_ = std::move(*result);
    else
      error_ = result.error();
    started.set_value();
    if (server_) g_main_loop_run(loop_);
    server_.reset();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  started.get_future().wait();
}

ServerThread::~ServerThread() {
  // Quitting from inside the context means the loop is already running, so the request cannot come
  // too early and be lost. After a failed start no loop runs.
  if (server_) invoke([this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void ServerThread::invoke(std::function<void()> work) {
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quellmora::outputs::probe
