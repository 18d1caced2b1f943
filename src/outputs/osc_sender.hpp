#pragma once
// Sends OSC messages over UDP with liblo, to a numeric address only: liblo would resolve a name on
// every send and block the thread for as long as the name server keeps it waiting, so a name is
// looked up in the background (HostLookup) and the messages wait for nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outputs/host_lookup.hpp"
#include "outputs/osc_messages.hpp"
#include "platform/result.hpp"

namespace quellmora::outputs {

class OscSender {
 public:
  // Called on this thread when a look-up changes what send() does: the first address has arrived
  // (success), or the name cannot be resolved while no address is known (the error).
  using LookupListener = std::function<void(const Status&)>;

  // A numeric host is used as it is; a name is looked up on the thread-default GLib main context.
  OscSender(const std::string& host, std::uint16_t port, LookupListener on_lookup = nullptr);
  ~OscSender();
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;

  // Without an address the messages are dropped and the outcome is usable()'s.
  Status send(const std::vector<OscMessage>& messages);
  // Fine while an address is known or the first look-up is still on its way; else why not.
  Status usable() const;
  bool has_address() const { return address_ != nullptr; }

 private:
  void on_lookup(const Status& outcome);
  void use_address(const std::string& numeric);

  std::string target_;
  std::string port_;
  LookupListener listener_;
  std::optional<std::string> lookup_error_;
  std::string numeric_;
  void* address_ = nullptr;  // lo_address
  std::unique_ptr<HostLookup> lookup_;
};

}  // namespace quellmora::outputs
