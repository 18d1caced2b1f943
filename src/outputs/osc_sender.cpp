/*
 * Delivers OSC messages to one target and keeps track of whether that target has an address yet. A
 * numeric host gets its address in the constructor, while a name gets it later through the look-up
 * callback, which may also replace it. Sending and the usability check both read that address and
 * the last look-up error.
 */
#include "outputs/osc_sender.hpp"

#include <gio/gio.h>
#include <lo/lo.h>

namespace quellmora::outputs {
namespace {

struct AddValue {
  lo_message message;
  void operator()(std::int32_t value) const { lo_message_add_int32(message, value); }
  void operator()(float value) const { lo_message_add_float(message, value); }
  void operator()(bool value) const {
    if (value)
      lo_message_add_true(message);
    else
      lo_message_add_false(message);
  }
};

}  // namespace

OscSender::OscSender(const std::string& host, std::uint16_t port, LookupListener on_lookup)
    : target_(host + ":" + std::to_string(port)),
      port_(std::to_string(port)),
      listener_(std::move(on_lookup)) {
  if (g_hostname_is_ip_address(host.c_str()))
    use_address(host);
  else
    lookup_ = std::make_unique<HostLookup>(
        host, [this](const Status& outcome) { this->on_lookup(outcome); });
}

OscSender::~OscSender() {
  if (address_) lo_address_free(static_cast<lo_address>(address_));
}

void OscSender::use_address(const std::string& numeric) {
  // A refresh that yields the same address keeps the existing lo_address.
  if (address_ && numeric == numeric_) return;
  if (address_) lo_address_free(static_cast<lo_address>(address_));
  numeric_ = numeric;
  address_ = lo_address_new(numeric.c_str(), port_.c_str());
}

void OscSender::on_lookup(const Status& outcome) {
  // Taken before use_address() sets address_; afterwards a first arrival would look like a
  // refresh.
  bool arrived = outcome && !address_;
  if (outcome) {
    lookup_error_.reset();
    use_address(*lookup_->address());
  } else {
    lookup_error_ = "OSC target " + target_ + " cannot be resolved: " + outcome.error();
  }
  // A failed refresh keeps the known address, which goes on working.
  if (listener_ && (arrived || !address_)) listener_(outcome ? Status{} : usable());
}

Status OscSender::usable() const {
  if (address_ || !lookup_error_) return {};
  return failure(*lookup_error_);
}

Status OscSender::send(const std::vector<OscMessage>& messages) {
  auto address = static_cast<lo_address>(address_);
  // A look-up still on its way counts as success here, so the dropped messages raise no error.
  if (!address) return usable();
  for (const auto& entry : messages) {
    lo_message message = lo_message_new();
    std::visit(AddValue{message}, entry.value);
    int sent = lo_send_message(address, entry.path.c_str(), message);
    // Freed before the result is checked, so the early return does not leak it.
    lo_message_free(message);
    // The first failure ends the batch, and the messages after it are not tried.
    if (sent < 0) {
      const char* cause = lo_address_errstr(address);
      return failure("OSC to " + target_ + ": " + (cause ? cause : "send failed"));
    }
  }
  return {};
}

}  // namespace quellmora::outputs
