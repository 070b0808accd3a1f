#!/usr/bin/env bash
# The factory station's figures (see bench/station_bench.cpp) with a 48 KiB package.
# Usage: bench/station.sh [build folder, default build/bench] [plug-ins, default 15] [idle seconds, default 60]
#                         [load printers, default 32]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/bench.vfp" 48 <<'PY'
import random, sys
rng = random.Random(7)
header = b"<REVISION>\r\nbench\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nbench\r\n<END DEVICE SETUP>\r\n<CODE>\r\n"
open(sys.argv[1], "wb").write(header + bytes(rng.randrange(256) for _ in range(int(sys.argv[2]) * 1024)))
PY
# In a session of its own: when the bench dies (umockdev ends it when the station falls
# ten device events behind, on a very busy machine), its station and printers go with it.
status=0
setsid "$build/bench/station_bench" "$(realpath "$build/src/cli/veldrane-flash")" \
  "$(realpath "$build/tools/target-sim/veldrane-target-sim")" "$work/bench.vfp" "${2:-15}" "${3:-60}" "${4:-32}" &
bench=$!
wait "$bench" || status=$?
pkill -s "$bench" 2>/dev/null || true
exit "$status"
