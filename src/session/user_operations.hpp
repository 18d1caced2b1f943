#pragma once
// The operations the user's intents start. Each runs until done or superseded by the next.
#include "session/operation.hpp"

namespace quellmora::session {

// Lists heart-rate sensors: the core's scan, kScanPolls looks at its list, then its stop.
Task<void> run_scan(Scope scope);
Task<void> run_stop_scan(Scope scope);
Task<void> run_connect(Scope scope, Json device);
// Also forgets the remembered sensor: a disconnect by hand means not to come back to it at the
// next start either.
Task<void> run_disconnect(Scope scope);
// Takes up a stream the core already has, or else searches for the start target as a
// reconnection would.
Task<void> run_start(Scope scope);

}  // namespace quellmora::session
