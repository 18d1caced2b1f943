#pragma once
// Sends OSC messages over UDP with liblo.
#include <memory>
#include <string>
#include <vector>

#include "outputs/osc_messages.hpp"
#include "platform/result.hpp"

namespace quellmora::outputs {

class OscSender {
 public:
  OscSender(const std::string& host, std::uint16_t port);
  ~OscSender();
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;

  // The host is resolved on the first send; an error names the target and the cause.
  Status send(const std::vector<OscMessage>& messages);

 private:
  std::string target_;
  void* address_;  // lo_address
};

}  // namespace quellmora::outputs
