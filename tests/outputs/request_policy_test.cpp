/*
 * Holds check_request to a table of method, Host and Origin combinations, each judged for port
 * 9770 with the local-network switch off or on. The facts of a request and the server's own port
 * and switch go in, and one verdict comes out, with no server or socket involved. A second test
 * covers a Host that names no port.
 */
#include "outputs/request_policy.hpp"

#include <gtest/gtest.h>

using namespace quellmora::outputs;

// Each refused row breaks one rule only: bad origins come with an acceptable Host, bad hosts with
// GET and no Origin, and bad methods with a good Host. The table therefore does not settle which
// verdict wins when several rules are broken.
TEST(RequestPolicy, AnswersOnlyReadsAddressedToThisMachineFromItsOwnPages) {
  struct Case {
    const char* method;
    const char* host;  // nullptr: no Host header
    const char* origin;
    bool allow_lan;
    Verdict verdict;
  };
  // Several rows guard against loose comparison. 97700 begins with 9770, +9770 is a number to a
  // lenient parser, 127.1 is a short form some address parsers expand to loopback, and one bracket
  // is never closed. Letter case is ignored in names and in IPv6 literals. An http Origin without
  // a port means 80, so it does not match a server on 9770.
  const Case cases[] = {
      {"GET", "127.0.0.1:9770", nullptr, false, Verdict::kAllowed},
      {"GET", "localhost:9770", nullptr, false, Verdict::kAllowed},
      {"HEAD", "LocalHost:9770", nullptr, false, Verdict::kAllowed},
      {"GET", "[::1]:9770", nullptr, false, Verdict::kAllowed},
      {"GET", "127.0.0.1:9770", "http://127.0.0.1:9770", false, Verdict::kAllowed},
      {"GET", "127.0.0.1:9770", "http://localhost:9770", false, Verdict::kAllowed},
      // DNS rebinding: a site's own name resolving to 127.0.0.1.
      {"GET", "attacker.example:9770", nullptr, false, Verdict::kBadHost},
      {"GET", "localhost.attacker.example:9770", nullptr, false, Verdict::kBadHost},
      {"GET", "127.0.0.1.nip.io:9770", nullptr, false, Verdict::kBadHost},
      {"GET", nullptr, nullptr, false, Verdict::kBadHost},
      {"GET", "", nullptr, false, Verdict::kBadHost},
      {"GET", "127.0.0.1:9771", nullptr, false, Verdict::kBadHost},
      {"GET", "127.0.0.1", nullptr, false, Verdict::kBadHost},
      {"GET", "127.0.0.1:97700", nullptr, false, Verdict::kBadHost},
      {"GET", "127.0.0.1:+9770", nullptr, false, Verdict::kBadHost},
      {"GET", "[::1:9770", nullptr, false, Verdict::kBadHost},
      {"GET", "192.168.1.20:9770", nullptr, false, Verdict::kBadHost},
      {"GET", "127.1:9770", nullptr, false, Verdict::kBadHost},
      // Another origin may not read the value, nor open the WebSocket.
      {"GET", "127.0.0.1:9770", "http://attacker.example", false, Verdict::kBadOrigin},
      {"GET", "127.0.0.1:9770", "https://127.0.0.1:9770", false, Verdict::kBadOrigin},
      {"GET", "127.0.0.1:9770", "http://127.0.0.1:8080", false, Verdict::kBadOrigin},
      {"GET", "127.0.0.1:9770", "null", false, Verdict::kBadOrigin},
      {"GET", "127.0.0.1:9770", "", false, Verdict::kBadOrigin},
      {"GET", "127.0.0.1:9770", "app://localhost", false, Verdict::kBadOrigin},
      // Nothing can be changed through the server.
      {"POST", "127.0.0.1:9770", nullptr, false, Verdict::kNotReadOnly},
      {"PUT", "localhost:9770", nullptr, false, Verdict::kNotReadOnly},
      {"DELETE", "localhost:9770", nullptr, false, Verdict::kNotReadOnly},
      {"OPTIONS", "localhost:9770", nullptr, false, Verdict::kNotReadOnly},
      // The local-network switch admits address literals, never names.
      {"GET", "192.168.1.20:9770", nullptr, true, Verdict::kAllowed},
      {"GET", "[fe80::1]:9770", "http://[fe80::1]:9770", true, Verdict::kAllowed},
      {"GET", "192.168.1.20:9770", "http://192.168.1.20:9770", true, Verdict::kAllowed},
      {"GET", "streaming-pc.local:9770", nullptr, true, Verdict::kBadHost},
      {"GET", "192.168.1.20:9770", "http://attacker.example", true, Verdict::kBadOrigin},
      // An Origin is the request's own Host or a loopback name on this port, never another
      // address: a public site served from an IP address must not read the value.
      {"GET", "192.168.1.20:9770", "http://203.0.113.5:9770", true, Verdict::kBadOrigin},
      {"GET", "127.0.0.1:9770", "http://203.0.113.5:9770", true, Verdict::kBadOrigin},
      {"GET", "127.0.0.1:9770", "http://192.168.1.20:9770", true, Verdict::kBadOrigin},
      {"GET", "[fe80::1]:9770", "http://[fe80::2]:9770", true, Verdict::kBadOrigin},
      {"GET", "192.168.1.20:9770", "http://192.168.1.20:8080", true, Verdict::kBadOrigin},
      {"GET", "192.168.1.20:9770", "http://192.168.1.20", true, Verdict::kBadOrigin},
      {"GET", "192.168.1.20:9770", "http://127.0.0.1:9770", true, Verdict::kAllowed},
      {"GET", "192.168.1.20:9770", "http://localhost:9770", true, Verdict::kAllowed},
      {"GET", "[fe80::1]:9770", "http://[FE80::1]:9770", true, Verdict::kAllowed},
      {"GET", "localhost:9770", "http://LOCALHOST:9770", false, Verdict::kAllowed},
      {"GET", "127.0.0.1:9770", "http://[::1]:9770", false, Verdict::kAllowed},
      {"GET", "127.0.0.1:9770", "http://[::1]:9771", false, Verdict::kBadOrigin},
      {"GET", "localhost:9770", "http://203.0.113.5:9770", false, Verdict::kBadOrigin},
  };
  for (const auto& test : cases) {
    // Null becomes an absent header, while an empty string stays a header that is present but
    // empty. For Origin the two differ: absent is allowed, empty is refused. For Host both are
    // refused.
    RequestFacts facts{test.method,
                       test.host ? std::optional<std::string>(test.host) : std::nullopt,
                       test.origin ? std::optional<std::string>(test.origin) : std::nullopt};
    // EXPECT lets the remaining rows run after a mismatch, and the message spells out the row
    // because all of them fail on this same line.
    EXPECT_EQ(check_request(facts, {9770, test.allow_lan}), test.verdict)
        << test.method << " Host=" << (test.host ? test.host : "(none)")
        << " Origin=" << (test.origin ? test.origin : "(none)") << " lan=" << test.allow_lan;
  }
}

// The same bare localhost is judged twice and only the server's port changes: read as port 80, it
// matches a server on 80 and is refused by one on 9770.
TEST(RequestPolicy, PortlessHostMeansTheHttpDefaultPort) {
  EXPECT_EQ(check_request({"GET", "localhost", std::nullopt}, {80, false}), Verdict::kAllowed);
  EXPECT_EQ(check_request({"GET", "localhost", std::nullopt}, {9770, false}), Verdict::kBadHost);
}
