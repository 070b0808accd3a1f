#!/usr/bin/env bash
# veldrane-flash program, many times in a row against one simulated printer.
# Usage: bench/flash_soak.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$1
runs=${2:-200}
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$folder"' EXIT
for m in Genm2329.cde Gene2329.cde Genw2329.cde; do head -c 512 /dev/urandom > "$folder/$m"; done
"$build/tools/target-sim/veldrane-target-sim" > "$folder/sim.out" &
sim=$!
for _ in $(seq 50); do [ -s "$folder/sim.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$folder/sim.out")
failed=0
start=$(date +%s.%N)
for i in $(seq "$runs"); do
  "$build/src/cli/veldrane-flash" program --port "$port" --program-folder "$folder/" \
    "$here/samples/demo.vfp" > /dev/null 2>&1 || { failed=$((failed + 1)); echo "run $i failed"; }
done
end=$(date +%s.%N)
echo "$runs runs of veldrane-flash program, $failed failed, $(echo "($end - $start) / $runs" | bc -l | cut -c1-6) s a run"
[ "$failed" -eq 0 ]
