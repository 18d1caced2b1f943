#pragma once
// A private GLib main context run by a thread of its own.
//
// The backend's D-Bus connection and every GDBus object live on this thread, so Bluetooth never
// waits on the application's GTK loop and the GTK loop never waits on Bluetooth.
#include <functional>
#include <thread>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::ble::bluez {

class GlibThread {
 public:
  GlibThread();
  GlibThread(const GlibThread&) = delete;
  GlibThread& operator=(const GlibThread&) = delete;
  // Stops the loop and joins the thread; work still queued is dropped.
  ~GlibThread();

  // Runs `work` on the loop thread, at once when called from it.
  void invoke(std::move_only_function<void()> work);
  // Runs `work` on the loop thread and waits for it; never call from the loop thread.
  void run_and_wait(std::move_only_function<void()> work);

  bool on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }
  GMainContext* context() const { return context_.get(); }

 private:
  void run();

  glib::MainContextPtr context_;
  glib::MainLoopPtr loop_;
  std::thread thread_;
};

}  // namespace quellmora::ble::bluez
