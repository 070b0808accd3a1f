# Sourced by the tests that drive the real wizard under X with xdotool, from the project's
# root: a paced test package, the wizard started on the simulated printer through
# scripts/try-wizard.sh, the frame's dialog units in pixels, and a click.
wizard_caption="Corvane VELDRANE Firmware Loader"

# write_test_package PATH REVISION: a 32 KiB image, which lasts about three seconds on a
# line paced as a real one, long enough to be seen (or stopped) mid-way.
write_test_package() {
  {
    printf '<REVISION>\r\n%s\r\n<END REVISION>\r\n' "$2"
    printf '<DEVICE SETUP>\r\nSimulated printer\r\n<END DEVICE SETUP>\r\n<CODE>\r\n'
    head -c 32768 /dev/urandom
  } >"$1"
}

# start_try_wizard BUILD_DIR FOLDER PACKAGE: the wizard with FOLDER as its program folder
# and its output in FOLDER/try.out; sets `try` (the script's pid), `window` and the frame's
# geometry (WIDTH, HEIGHT, ...). Fails when no window comes within 30 s.
start_try_wizard() {
  VELDRANE_TRY_BUILD=$1 VELDRANE_TRY_FOLDER=$2 VELDRANE_TRY_SIM_ARGS=--paced \
    VELDRANE_TRY_PACKAGE=$3 bash scripts/try-wizard.sh >"$2/try.out" 2>&1 &
  try=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$wizard_caption\$" | head -n1) || true
  [ -n "$window" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
}

# Dialog units to pixels across the 429 x 281 frame, plus an offset (half a button's width
# or height, to click its middle).
px() { echo $(( ($1 * WIDTH + 214) / 429 + $2 )); }
py() { echo $(( ($1 * HEIGHT + 140) / 281 + $2 )); }

click() {
  xdotool mousemove --window "$window" --sync "$1" "$2" click 1
  xdotool mousemove --sync 0 0
  sleep 0.2
}
