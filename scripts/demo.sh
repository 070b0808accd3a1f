#!/usr/bin/env bash
# The main job, on the simulated printer: program the sample package into
# veldrane-target-sim with veldrane-flash program, then show the outcome and Status.log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target veldrane-flash veldrane-target-sim

bin=build/release
demo=$bin/demo
mkdir -p "$demo"
# The real kernel modules belong to the printer's maker; these are made-up bytes,
# good only for the simulated printer, which takes any module.
for name in Genm2329 Gene2329 Genw2329; do
  printf 'MADE-UP DEMO MODULE %s - NOT PRINTER FIRMWARE\n' "$name" >"$demo/$name.cde"
done

sim_out=$(mktemp)
"$bin/tools/target-sim/veldrane-target-sim" --dump "$demo/flash.bin" >"$sim_out" &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -f "$sim_out"' EXIT
for _ in $(seq 50); do [ -s "$sim_out" ] && break; sleep 0.1; done
port=$(head -n 1 "$sim_out")
echo "Simulated printer on $port"

status=0
"$bin/src/cli/veldrane-flash" program --port "$port" --program-folder "$demo" samples/demo.vfp || status=$?
echo "veldrane-flash program exit status: $status"
echo "--- $demo/Status.log ---"
tr -d '\r' <"$demo/Status.log"

kill "$sim"
wait "$sim" || true
size=$("$bin/src/cli/veldrane-flash" check --json samples/demo.vfp | sed -n 's/.*"imageSize": *\([0-9]*\).*/\1/p')
want=$("$bin/src/cli/veldrane-flash" check --json samples/demo.vfp | sed -n 's/.*"imageSha256": *"\([0-9a-f]*\)".*/\1/p')
got=$(head -c "$size" "$demo/flash.bin" | sha256sum | cut -d' ' -f1)
if [ "$got" = "$want" ]; then
  echo "The simulated printer's flash holds the package's image ($size bytes, SHA-256 $got)."
else
  echo "The simulated printer's flash does NOT hold the package's image." >&2
  status=1
fi
exit "$status"
