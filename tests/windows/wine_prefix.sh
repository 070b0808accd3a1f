#!/usr/bin/env bash
# The Wine prefix of one test run: `start PREFIX TEMPLATE` makes PREFIX a copy of the
# template (made once per build folder, ~10-25 s), starts its wineserver and warms it
# up; `stop PREFIX` ends its wineserver and removes it.
set -euo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$2"

case "$1" in
start)
  template="$3"
  if [ ! -f "$template/system.reg" ]; then
    rm -rf "$template.new"
    WINEPREFIX="$template.new" wineboot -i </dev/null >/dev/null 2>&1
    WINEPREFIX="$template.new" wineserver -w </dev/null >/dev/null 2>&1
    mv "$template.new" "$template"
  fi
  [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
  cp -a "$template" "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  # The first program after the server starts leaves services behind that hold its
  # standard streams: run it with all three on /dev/null.
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ;;
stop)
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  ;;
esac
