/*
 * Runs a cycle of look-up and timer: start() asks the resolver, answered() passes the outcome to
 * finished(), which sets the timer for the next start() and tells the listener. Between callbacks
 * either cancellable_ or timer_ is set, depending on which of the two is under way. A cancelled
 * look-up still answers, so its data is a separate Pending that may outlive the HostLookup.
 */
#include "outputs/host_lookup.hpp"

#include <algorithm>
#include <memory>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::outputs {
namespace {

constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLongestRetry{64};
constexpr std::chrono::seconds kRefresh{300};

std::string text_of(GInetAddress* address) {
  glib::CharsPtr text(g_inet_address_to_string(address));
  return text.get();
}

// The first IPv4 address wins wherever it stands in the list; without one, the first address of
// another family is used, and an empty list gives none.
std::optional<std::string> preferred_address(GList* addresses) {
  GInetAddress* chosen = nullptr;
  for (GList* item = addresses; item; item = item->next) {
    auto* address = G_INET_ADDRESS(item->data);
    if (g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV4) return text_of(address);
    if (!chosen) chosen = address;
  }
  if (!chosen) return std::nullopt;
  return text_of(chosen);
}

}  // namespace

// What an answer needs once it arrives: the owner, unless the look-up was cancelled with it.
struct HostLookup::Pending {
  HostLookup* owner;
  glib::ObjectPtr<GCancellable> cancellable;
};

HostLookup::HostLookup(std::string host, Listener listener)
    : host_(std::move(host)), listener_(std::move(listener)), retry_pause_(kFirstRetry) {
  start();
}

HostLookup::~HostLookup() {
  // Cancelling does not stop the callback; it marks the shared cancellable, which answered() reads
  // before it touches the owner.
  if (cancellable_) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (timer_) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
  }
}

void HostLookup::start() {
  cancellable_ = g_cancellable_new();
  // Has its own reference to the cancellable, so that it can still be read after the owner is
  // gone.
  auto* pending = new Pending{this, glib::share(cancellable_)};
  glib::ObjectPtr<GResolver> resolver(g_resolver_get_default());
  g_resolver_lookup_by_name_async(resolver.get(), host_.c_str(), cancellable_,
                                  &HostLookup::answered, pending);
}

void HostLookup::answered(GObject* resolver, GAsyncResult* result, gpointer data) {
  // Frees the Pending whether or not the look-up was cancelled.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* raw = nullptr;
  GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, &raw);
  glib::ErrorPtr error(raw);
  if (!g_cancellable_is_cancelled(pending->cancellable.get()))
    pending->owner->finished(addresses, error.get());
  g_resolver_free_addresses(addresses);
}

void HostLookup::finished(GList* addresses, const GError* error) {
  // The look-up is over, so the destructor has nothing left to cancel.
  g_clear_object(&cancellable_);
  auto found = error ? std::nullopt : preferred_address(addresses);
  if (!found) {
    start_after(retry_pause_);
    // Doubled only after use: failures in a row wait 1, 2, 4, 8, 16, 32 and then 64 s each time.
    retry_pause_ = std::min(retry_pause_ * 2, kLongestRetry);
    listener_(failure(error ? glib::error_message(error) : "no address"));
    return;
  }
  address_ = std::move(found);
  // The next failure after a success starts again at 1 s.
  retry_pause_ = kFirstRetry;
  start_after(kRefresh);
  // Called last, so that the listener already finds the new address in address().
  listener_({});
}

void HostLookup::start_after(std::chrono::seconds pause) {
  timer_ = g_timeout_source_new(static_cast<guint>(pause.count() * 1000));
  g_source_set_callback(timer_, &HostLookup::on_timer, this, nullptr);
  g_source_attach(timer_, g_main_context_get_thread_default());
}

gboolean HostLookup::on_timer(gpointer data) {
  auto* self = static_cast<HostLookup*>(data);
  // Cleared before start(), as the source ends with this call and the cycle returns to a look-up.
  g_source_unref(self->timer_);
  self->timer_ = nullptr;
  self->start();
  return G_SOURCE_REMOVE;
}

}  // namespace quellmora::outputs
