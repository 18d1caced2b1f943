#!/usr/bin/env bash
# Runs one end-to-end test or app benchmark script inside a session bus of its own and against
# the simulated BlueZ on a private system bus, so that nothing it starts outlives it.
# Usage: run_e2e_test.sh [--sim-args=SIMULATOR_ARGS] SCRIPT ARGS...
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
sim_args=""
case "${1:-}" in
  --sim-args=*) sim_args="${1#--sim-args=}"; shift ;;
esac
script="$1"
shift
export NO_AT_BRIDGE=1
# Debian's interpreter: it has python3-dbus and python3-gi.
exec dbus-run-session --config-file="$root/tests/desktop/session-bus.conf" -- \
  "$root/tools/bluez-sim/with-private-bus" --sim-args "$sim_args" -- \
  /usr/bin/python3 "$script" "$@"
