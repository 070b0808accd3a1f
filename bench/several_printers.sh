#!/usr/bin/env bash
# Four paced simulated printers programmed at once against one alone, in one run.
# Each printer is as slow as a real line, so four at once should take about as long as
# one (the goal: at most 1.1 x).
# Usage: bench/several_printers.sh [build folder, default build/bench] [image KiB, default 48]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
kib=${2:-48}
flash=$build/src/cli/veldrane-flash
sim=$build/tools/target-sim/veldrane-target-sim
work=$(mktemp -d)
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

printf 'main' >"$work/Genm2329.cde"
printf 'erase' >"$work/Gene2329.cde"
printf 'write' >"$work/Genw2329.cde"
python3 - "$work/bench.vfp" "$kib" <<'PY'
import random, sys
rng = random.Random(7)
header = b"<REVISION>\r\nbench\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nbench\r\n<END DEVICE SETUP>\r\n<CODE>\r\n"
open(sys.argv[1], "wb").write(header + bytes(rng.randrange(256) for _ in range(int(sys.argv[2]) * 1024)))
PY

# Starts a paced simulator and sets $port to its line. Not in a subshell, so that
# cleanup knows every simulator it has to stop.
start_sim() {
  local out=$work/sim$1.out
  "$sim" --paced >"$out" 2>"$work/sim$1.err" </dev/null &
  sims+=($!)
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  port=$(head -1 "$out")
}

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

start_sim 0
one=$port
args=()
for i in 1 2 3 4; do
  start_sim "$i"
  args+=(--port "$port")
done

t1=$(seconds "$flash" program --port "$one" --program-folder "$work" "$work/bench.vfp")
t4=$(seconds "$flash" program "${args[@]}" --program-folder "$work" "$work/bench.vfp")
awk -v kib="$kib" -v t1="$t1" -v t4="$t4" 'BEGIN {
  printf "image %d KiB, paced at the line rate\n", kib
  printf "one printer:   %6.2f s\nfour at once:  %6.2f s\nratio:         %6.3f (goal <= 1.1)\n", t1, t4, t4 / t1 }'
