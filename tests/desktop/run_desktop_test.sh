#!/usr/bin/env bash
# Runs one desktop test script inside a session bus of its own, so that nothing it starts or
# that gets activated on the bus outlives it. Usage: run_desktop_test.sh SCRIPT ARGS...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
script="$1"
shift
# Debian's interpreter: it has python3-dbus and python3-gi.
exec dbus-run-session --config-file="$here/session-bus.conf" -- /usr/bin/python3 "$here/$script" "$@"
