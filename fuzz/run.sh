#!/usr/bin/env bash
# Runs every fuzz target on a copy of its seed corpus; the targets share the time.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$build"/fuzz/*_fuzz)
each=$(( seconds / ${#targets[@]} ))
[ "$each" -ge 10 ] || each=10
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  corpus=$(mktemp -d)
  cp -r "$here/corpus/${name%_reader}/." "$corpus/" 2>/dev/null || true
  echo "=== fuzzing $name for ${each}s ==="
  "$target" -max_total_time="$each" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
    -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
  status=${PIPESTATUS[0]}
  rm -rf "$corpus"
  [ "$status" -eq 0 ] || { echo "fuzz target $name failed" >&2; exit 1; }
done
