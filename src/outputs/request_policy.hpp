#pragma once
// Which requests the browser-source server answers. Nothing can be changed through it, a web site
// cannot reach it through a DNS name of its own (the Host must name this machine by address or
// "localhost"), and a page from another origin cannot open its WebSocket.
#include <cstdint>
#include <optional>
#include <string>

namespace quellmora::outputs {

struct ServerScope {
  std::uint16_t port = 0;
  bool allow_lan = false;  // also answer a Host that is any IP address literal (a second PC)
};

struct RequestFacts {
  std::string method;
  std::optional<std::string> host;
  std::optional<std::string> origin;
};

enum class Verdict { kAllowed, kNotReadOnly, kBadHost, kBadOrigin };

Verdict check_request(const RequestFacts& request, const ServerScope& scope);
// The HTTP status a refusal answers with (200 when allowed).
unsigned http_status(Verdict verdict);

}  // namespace quellmora::outputs
