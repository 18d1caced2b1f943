#include "outputs/osc_sender.hpp"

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

OscSender::OscSender(const std::string& host, std::uint16_t port)
    : target_(host + ":" + std::to_string(port)),
      address_(lo_address_new(host.c_str(), std::to_string(port).c_str())) {}

OscSender::~OscSender() {
  if (address_) lo_address_free(static_cast<lo_address>(address_));
}

Status OscSender::send(const std::vector<OscMessage>& messages) {
  auto address = static_cast<lo_address>(address_);
  if (!address) return failure("OSC target " + target_ + " is not usable");
  for (const auto& entry : messages) {
    lo_message message = lo_message_new();
    std::visit(AddValue{message}, entry.value);
    int sent = lo_send_message(address, entry.path.c_str(), message);
    lo_message_free(message);
    if (sent < 0) {
      const char* cause = lo_address_errstr(address);
      return failure("OSC to " + target_ + ": " + (cause ? cause : "send failed"));
    }
  }
  return {};
}

}  // namespace quellmora::outputs
