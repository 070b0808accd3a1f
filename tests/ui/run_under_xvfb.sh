#!/usr/bin/env bash
# Runs a command on a private Xvfb display and stops the server afterwards.
set -euo pipefail
tmp=$(mktemp)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$tmp" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$tmp"' EXIT
for _ in $(seq 100); do
  [ -s "$tmp" ] && break
  sleep 0.1
done
[ -s "$tmp" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp")"
export QT_QPA_PLATFORM=xcb
"$@"
