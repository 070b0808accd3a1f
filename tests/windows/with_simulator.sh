#!/usr/bin/env bash
# Runs a command while the simulated printer (a native program) serves a pty that
# the Wine prefix knows as COMn:  with_simulator.sh SIM N [SIM OPTIONS] -- COMMAND...
set -euo pipefail
source "$(dirname "$0")/wine_sim_printer.sh"
sim="$1" number="$2"
shift 2
options=()
while [ "$1" != "--" ]; do options+=("$1"); shift; done
shift

trap stop_sims EXIT
start_sim "$number" "${options[@]}"
"$@"
