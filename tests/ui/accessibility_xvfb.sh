#!/usr/bin/env bash
# The real wizard as a screen reader sees it: on an X server with a session bus and the
# accessibility bus (at-spi2-core), started with a package as the desktop starts it for a
# .vfp file, on a machine whose printer's bridge leads to the simulated printer;
# accessibility_walk.py reads every page, runs Program and reads the outcome box over
# AT-SPI.
#   accessibility_xvfb.sh LOADER SIM MACHINE WALK SCREENSHOT_DIR
set -euo pipefail
loader=$1 sim=$2 machine=$3 walk=$4 shots=$5
mkdir -p "$shots"
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A program folder with the module files; the opened package lies elsewhere, after a
# damaged one in its folder, which must not be checked.
mkdir -p "$work/program" "$work/Downloads"
cp "$loader" "$work/program/"
for name in Genm2329 Gene2329 Genw2329; do printf 'MODULE %s\n' "$name" >"$work/program/$name.cde"; done
# A revision of more lines than its boxes show: a screen reader reads it whole all the same.
revision=$'Opened from the desktop 2.1\nFeeds thick paper.\nNeeds kernel 3.\nKeep the printer on.'
{
  printf '<REVISION>\r\n%s\r\n<END REVISION>\r\n' "${revision//$'\n'/$'\r\n'}"
  printf '<DEVICE SETUP>\r\nsetup of the opened package\r\n<END DEVICE SETUP>\r\n<CODE>\r\nZZZZ'
} >"$work/Downloads/Opened.vfp"
printf 'not a package\r\n' >"$work/Downloads/A damaged.vfp"
"$sim" >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pty=$(head -n 1 "$work/sim.out")
[ -n "$pty" ] || { echo "the simulated printer did not start" >&2; exit 1; }

# The bridge's port under a name and device number of this test's own: the run's lock,
# named by the device number umockdev reports and kept in the system's lock folder, never
# meets another test's.
sed -e 's/ttyUSB0/ttyUSB7/g' -e 's|^E: DEVNAME=/dev/ttyUSB7$|&\nA: dev=188:77|' "$machine" >"$work/machine.umockdev"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# Qt speaks AT-SPI only when an assistive technology asks for it, or always with this.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export HOME=$work XDG_RUNTIME_DIR=$work
# The system Python, which python3-pyatspi is installed for; it starts the wizard.
status=0
dbus-run-session -- /usr/bin/python3 "$walk" "Corvane VELDRANE Firmware Loader" Opened.vfp \
  "$revision" "$shots" -- \
  umockdev-run -d "$work/machine.umockdev" -- bash -c 'ln -sfn "$0" "$UMOCKDEV_DIR/dev/ttyUSB7" && exec "$@"' \
  "$pty" "$work/program/$(basename "$loader")" "$work/Downloads/Opened.vfp" || status=$?
# What the run said, when the walk failed.
[ "$status" = 0 ] || [ ! -f "$work/program/Status.log" ] || tr -d '\r' <"$work/program/Status.log" >&2
exit "$status"
