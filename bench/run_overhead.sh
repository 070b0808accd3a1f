#!/usr/bin/env bash
# Host overhead of a programming run (384 KiB image) and the engine's system calls per byte.
# Usage: bench/run_overhead.sh [build folder, default build/bench]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
bench=$build/bench/run_overhead
"$bench"
if command -v strace >/dev/null; then
  trace=$(mktemp)
  # No -f: only the engine's thread is traced, not the simulated target's.
  strace -c -o "$trace" "$bench" >"$trace.out"
  calls=$(awk '/^[ -]+$/ {n++} /total/ {print $4}' "$trace")
  bytes=$(awk '/host bytes sent/ {print $4}' "$trace.out")
  awk -v c="$calls" -v b="$bytes" 'BEGIN { printf "engine system calls: %d for %d bytes sent = %.2f per byte\n", c, b, c / b }'
  rm -f "$trace" "$trace.out"
fi
