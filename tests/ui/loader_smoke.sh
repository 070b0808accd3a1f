#!/usr/bin/env bash
# Starts the real program on an X server, waits for its window and ends it with Exit.
set -euo pipefail
loader=$1
caption="Corvane VELDRANE Firmware Loader"
"$loader" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n1)
[ -n "$window" ] || { echo "no window captioned '$caption'" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
# Exit sits at 372,260 of the 429 x 281 dialog units and is 75 x 23 pixels.
x=$(( (372 * WIDTH + 214) / 429 + 37 ))
y=$(( (260 * HEIGHT + 140) / 281 + 11 ))
xdotool mousemove --window "$window" --sync "$x" "$y" click 1
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "the program did not end after Exit" >&2; exit 1; fi
wait "$pid"
