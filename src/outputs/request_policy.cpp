/*
 * Decides from a request's method, Host and Origin whether the server answers it. check_request
 * tests the Host first, so the Origin test gets a Host that has already parsed and carries the
 * server's port. Both tests break their text up with split_host and compare names in lower case.
 * No state is kept between requests.
 */
#include "outputs/request_policy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quellmora::outputs {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, so the lambda takes each byte as unsigned char.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_ipv4(const std::string& text) {
  in_addr address;
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool is_ipv6(const std::string& text) {
  in6_addr address;
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// Splits "name:port" or "[v6]:port"; a missing port is the HTTP default.
struct HostPort {
  std::string name;  // without brackets
  bool bracketed = false;
  std::optional<unsigned long> port;
};

// "[::1]:8080" gives the name "::1" and port 8080, and "localhost" gives port 80. An unbracketed
// "::1" is cut at its first colon, leaving ":1" as the port, which fails the digit test.
std::optional<HostPort> split_host(std::string_view host) {
  HostPort parts;
  std::string_view rest;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.name = host.substr(1, close - 1);
    parts.bracketed = true;
    rest = host.substr(close + 1);
  } else {
    auto colon = host.find(':');
    parts.name = host.substr(0, colon);
    rest = colon == std::string_view::npos ? "" : host.substr(colon);
  }
  if (rest.empty()) {
    parts.port = 80;
    return parts;
  }
  // At most a colon and five digits pass, so stoul below cannot overflow. "99999" still parses,
  // but equals no 16-bit port.
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
  rest.remove_prefix(1);
  if (!std::ranges::all_of(rest, [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  parts.port = std::stoul(std::string(rest));
  return parts;
}

bool allowed_host(std::string_view host, const ServerScope& scope) {
  auto parts = split_host(host);
  if (!parts || parts->port != scope.port || parts->name.empty()) return false;
  std::string name = lower(parts->name);
  // Without allow_lan only the spelling "::1" passes; "[localhost]" fails in either mode because
  // it is no IPv6 literal.
  if (parts->bracketed) return is_ipv6(name) && (scope.allow_lan || name == "::1");
  if (name == "localhost" || name == "127.0.0.1") return true;
  // A DNS name ends here: inet_pton takes only dotted addresses, so allow_lan admits no further
  // names.
  return scope.allow_lan && is_ipv4(name);
}

bool is_loopback_name(const HostPort& parts) {
  std::string name = lower(parts.name);
  if (parts.bracketed) return name == "::1";
  return name == "localhost" || name == "127.0.0.1";
}

// The page's own origin: the address the request came to, or this machine's loopback names (the
// overlay opened as 127.0.0.1 talking to localhost, and back). Another address literal is another
// site, even on the same port.
bool allowed_origin(std::string_view origin, std::string_view host, const ServerScope& scope) {
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme)) return false;
  auto from = split_host(origin.substr(kScheme.size()));
  auto to = split_host(host);
  if (!from || !to || from->port != scope.port) return false;
  if (is_loopback_name(*from)) return true;
  return from->bracketed == to->bracketed && lower(from->name) == lower(to->name) &&
         from->port == to->port;
}

}  // namespace

Verdict check_request(const RequestFacts& request, const ServerScope& scope) {
  if (!request.host || !allowed_host(*request.host, scope)) return Verdict::kBadHost;
  // A request without an Origin skips this test, as browsers send none when simply opening a page.
  if (request.origin && !allowed_origin(*request.origin, *request.host, scope))
    return Verdict::kBadOrigin;
  if (request.method != "GET" && request.method != "HEAD") return Verdict::kNotReadOnly;
  return Verdict::kAllowed;
}

unsigned http_status(Verdict verdict) {
  switch (verdict) {
    case Verdict::kAllowed:
      return 200;
    case Verdict::kNotReadOnly:
      return 405;
    case Verdict::kBadHost:
      return 421;  // Misdirected Request: this server does not answer for that name
    case Verdict::kBadOrigin:
      return 403;
  }
  // Reached only by a value outside the enumerators.
  return 403;
}

}  // namespace quellmora::outputs
