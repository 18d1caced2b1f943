/*
 * Runs a GLib main loop on its own thread and passes work to it from other threads. Each piece of
 * work moves to the heap, runs once as a GLib source and is then deleted. The constructor returns
 * only after the thread has started.
 */
#include "platform/ble/bluez/glib_thread.hpp"

#include <cassert>
#include <future>

namespace quellmora::ble::bluez {
namespace {

using Work = std::move_only_function<void()>;

gboolean run_work(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, whether it ran or not, so dropped work is freed
// too.
void free_work(gpointer data) {
  delete static_cast<Work*>(data);
}

}  // namespace

GlibThread::GlibThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
  std::promise<void> started;
  auto running = started.get_future();
  thread_ = std::thread([this, &started] {
    g_main_context_push_thread_default(context_.get());
    started.set_value();
    run();
  });
  // The thread uses started by reference, so this stack frame must outlive set_value.
  running.wait();
}

GlibThread::~GlibThread() {
  // Quitting from inside the loop: a quit that came before g_main_loop_run would be lost.
  invoke([this] { g_main_loop_quit(loop_.get()); });
  thread_.join();
}

void GlibThread::run() {
  g_main_loop_run(loop_.get());
  g_main_context_pop_thread_default(context_.get());
}

void GlibThread::invoke(Work work) {
  g_main_context_invoke_full(context_.get(), G_PRIORITY_DEFAULT, run_work,
                             new Work(std::move(work)), free_work);
}

void GlibThread::run_and_wait(Work work) {
  assert(!on_loop_thread());
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference works because this call blocks until done is set.
  invoke([&work, &done] {
    work();
    done.set_value();
  });
  finished.wait();
}

}  // namespace quellmora::ble::bluez
