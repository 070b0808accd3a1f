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
open_desktop() {
  local display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -noreset >/dev/null 2>&1 &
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
