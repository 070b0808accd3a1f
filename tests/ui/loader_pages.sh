#!/usr/bin/env bash
# The real program on an X server and a machine with the printer's bridge: the port list,
# Next, the file page on the sample package, Next, the program page. A picture of each
# page goes to the screenshots folder.
#   loader_pages.sh LOADER WINDOW_CHECK MACHINE SCREENSHOT_DIR
set -euo pipefail
loader=$1 check=$2 machine=$3 shots=$4
caption="Corvane VELDRANE Firmware Loader"
mkdir -p "$shots"
# umockdev's preload comes before the sanitizer runtime in an ASan build.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
umockdev-run -d "$machine" -- "$loader" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n1)
[ -n "$window" ] || { echo "no window captioned '$caption'" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
# Next and Exit sit at 314,260 and 372,260 of the 429 x 281 dialog units; 75 x 23 pixels.
next_x=$(( (314 * WIDTH + 214) / 429 + 37 ))
exit_x=$(( (372 * WIDTH + 214) / 429 + 37 ))
button_y=$(( (260 * HEIGHT + 140) / 281 + 11 ))

# Waits until the window shows page $1 (the check retries while the page is drawn).
expect_page() {
  for _ in $(seq 50); do
    if "$check" "$window" "$1" "$shots/loader_page$1.png" 2>/dev/null; then return 0; fi
    sleep 0.2
  done
  "$check" "$window" "$1" "$shots/loader_page$1.png"
}

# Clicks the button at x = $1 of the strip; the pointer leaves again, since a --sync move
# onto where it already is waits for a motion that never comes.
click_at() {
  xdotool mousemove --window "$window" --sync "$1" "$button_y" click 1
  xdotool mousemove --sync 0 0
}

expect_page 0
click_at "$next_x"
expect_page 1
click_at "$next_x"
expect_page 2
click_at "$exit_x"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "the program did not end after Exit" >&2; exit 1; fi
wait "$pid"
