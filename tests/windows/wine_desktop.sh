# Sourced by the Wine tests that show windows: a display of their own and a fresh
# wineserver on it. The caller's EXIT trap calls close_desktop.

# A fresh wineserver, warmed up with every stream on /dev/null (its services keep them).
restart_wineserver() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

# An Xvfb on the first free display (-noreset, so that it survives its clients coming and
# going), then a wineserver of its own, so that no window of an earlier run is found.
# open_desktop [WIDTHxHEIGHT]: 1024x768 unless given.
open_desktop() {
  local display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 "${1:-1024x768}x24" -noreset >/dev/null 2>&1 &
  desktop_xvfb=$!
  export DISPLAY=":$display"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  restart_wineserver
}

# The next test finds a server of its own without this display.
close_desktop() {
  unset DISPLAY
  restart_wineserver
  [ -z "${desktop_xvfb:-}" ] || kill "$desktop_xvfb" 2>/dev/null || true
}

# wait_window NAME SECONDS: the id of the visible window called NAME, when it shows.
wait_window() {
  local deadline=$(($(date +%s) + $2)) id
  while [ "$(date +%s)" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.02
  done
  return 1
}

# True once the program PID has ended (an ended child the shell has not reaped yet counts).
ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || true
  [ -z "$state" ] || [[ "$state" == Z* ]]
}

# click_box_ok BOX [DPI]: a message box's OK, half its width and 20 pixels (at 96 DPI)
# above its bottom edge; a MessageBox ignores an xdotool Enter.
click_box_ok() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 20 * ${2:-96} / 96)) click 1
}
