#!/usr/bin/env bash
# Runs a command while the simulated printer (a native program) serves a pty that
# the Wine prefix knows as COMn:  with_simulator.sh SIM N [SIM OPTIONS] -- COMMAND...
set -euo pipefail
sim="$1" number="$2"
shift 2
options=()
while [ "$1" != "--" ]; do options+=("$1"); shift; done
shift

# The simulator prints its pty first; the pipe stays open until it ends.
exec 3< <(exec "$sim" "${options[@]}")
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
read -r -t 10 pty <&3 || { echo "with_simulator.sh: the simulated printer did not start" >&2; exit 1; }
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$number"
"$@" 3<&-
