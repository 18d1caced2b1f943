#pragma once
// Keeps a host name resolved to a numeric address without ever blocking the thread it lives on:
// GIO's resolver looks the name up on threads of its own and answers on this thread's
// thread-default GLib main context. The address is looked up again now and then; after a failure
// the next try waits 1 s, doubling up to about a minute.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace quellmora::outputs {

class HostLookup {
 public:
  // Called on this thread after every look-up with its outcome.
  using Listener = std::function<void(const Status&)>;

  // Starts the first look-up at once.
  HostLookup(std::string host, Listener listener);
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // The latest numeric address (IPv4 first), kept through later failures.
  const std::optional<std::string>& address() const { return address_; }

 private:
  struct Pending;
  void start();
  static void answered(GObject* resolver, GAsyncResult* result, gpointer pending);
  void finished(GList* addresses, const GError* error);
  void start_after(std::chrono::seconds pause);
  static gboolean on_timer(gpointer self);

  std::string host_;
  Listener listener_;
  std::optional<std::string> address_;
  std::chrono::seconds retry_pause_;
  GCancellable* cancellable_ = nullptr;
  GSource* timer_ = nullptr;
};

}  // namespace quellmora::outputs
