#!/usr/bin/env bash
# The real wizard as a screen reader sees it: on an X server with a session bus and the
# accessibility bus (at-spi2-core), started with a package as the desktop starts it for a
# .vfp file, on a machine with the printer's bridge; accessibility_walk.py reads every
# page and the outcome box over AT-SPI.
#   accessibility_xvfb.sh LOADER MACHINE WALK SCREENSHOT_DIR
set -euo pipefail
loader=$1 machine=$2 walk=$3 shots=$4
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The opened package comes after a damaged one in its folder, which must not be checked.
mkdir -p "$work/Downloads"
printf '<REVISION>\r\nOpened from the desktop 2.1\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nsetup of the opened package\r\n<END DEVICE SETUP>\r\n<CODE>\r\nZZZZ' \
  >"$work/Downloads/Opened.vfp"
printf 'not a package\r\n' >"$work/Downloads/A damaged.vfp"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# Qt speaks AT-SPI only when an assistive technology asks for it, or always with this.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export HOME=$work XDG_RUNTIME_DIR=$work
# shellcheck disable=SC2016
dbus-run-session -- bash -c '
  umockdev-run -d "$1" -- "$2" "$3" &
  pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  # The system Python, which python3-pyatspi is installed for.
  /usr/bin/python3 "$4" "Corvane VELDRANE Firmware Loader" Opened.vfp "Opened from the desktop 2.1" "$5"
' accessibility "$machine" "$loader" "$work/Downloads/Opened.vfp" "$walk" "$shots"
