#!/usr/bin/env bash
# Try the wizard without a printer: the simulated printer appears in the port list as the
# printer's USB bridge (a umockdev machine whose bridge tty is the simulator's line), and
# the wizard runs from a program folder with the kernel modules and "Firmware Files/" with
# the sample package. Click Next, Next, Program; close the wizard to see what the printer got.
#
# Usage: bash scripts/try-wizard.sh            (sets up and builds first, then runs)
# Environment: VELDRANE_TRY_BUILD=DIR uses the programs already built in DIR;
#              VELDRANE_TRY_FOLDER=DIR makes the program folder there (kept afterwards);
#              VELDRANE_TRY_SIM_ARGS="--paced" passes options to the simulated printer;
#              VELDRANE_TRY_PACKAGE=FILE offers that package in place of the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "try-wizard.sh: the wizard needs a desktop (DISPLAY is not set)." >&2
  echo "  Without one: xvfb-run -a bash scripts/try-wizard.sh  (you will see nothing, though)" >&2
  exit 1
fi
bin=${VELDRANE_TRY_BUILD:-}
if [ -z "$bin" ]; then
  bash scripts/setup.sh --try
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target veldrane-loader veldrane-target-sim
  bin=build/release
fi
bin=$(cd "$bin" && pwd)

folder=${VELDRANE_TRY_FOLDER:-}
keep_folder=1
if [ -z "$folder" ]; then
  folder=$(mktemp -d /tmp/veldrane-try.XXXXXX)
  keep_folder=0
fi
mkdir -p "$folder/Firmware Files"
# The program folder is the program's own: the wizard finds its modules and Status.log there.
cp "$bin/src/ui/veldrane-loader" "$folder/"
# The real kernel modules belong to the printer's maker; the simulated printer takes any.
for name in Genm2329 Gene2329 Genw2329; do
  printf 'MADE-UP DEMO MODULE %s - NOT PRINTER FIRMWARE\n' "$name" >"$folder/$name.cde"
done
package=${VELDRANE_TRY_PACKAGE:-samples/demo.vfp}
cp "$package" "$folder/Firmware Files/"

sim_out=$folder/sim.out
# shellcheck disable=SC2086  # options, split on purpose
"$bin/tools/target-sim/veldrane-target-sim" ${VELDRANE_TRY_SIM_ARGS:-} --dump "$folder/flash.bin" \
  >"$sim_out" &
sim=$!
cleanup() {
  kill "$sim" 2>/dev/null || true
  [ "$keep_folder" = 1 ] || rm -rf "$folder"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$sim_out" ] && break; sleep 0.1; done
line=$(head -n 1 "$sim_out")
[ -n "$line" ] || { echo "try-wizard.sh: the simulated printer did not start" >&2; exit 1; }

# The machine: one USB bridge with the printer's product string, bound to cp210x, with
# ttyUSB0 below it. umockdev backs ttyUSB0 with a pty of its own; pointing the node at the
# simulator's line instead makes the simulated printer the bridge's printer. The port's lock
# is named by its device number: one of this run alone, so that two trials never share it.
cat >"$folder/machine.umockdev" <<MACHINE
P: /devices/pci0000:00/0000:00:14.0/usb1/1-2
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
L: driver=../../../../bus/usb/drivers/usb
A: idVendor=10c4
A: idProduct=ea60
A: serial=0001
A: product=Corvane Corp. Dunvarre / Veldrane USB

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0
E: SUBSYSTEM=usb
E: DEVTYPE=usb_interface
E: DRIVER=cp210x
L: driver=../../../../../bus/usb/drivers/cp210x

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0
E: SUBSYSTEM=usb-serial
E: DRIVER=cp210x
L: driver=../../../../../../bus/usb-serial/drivers/cp210x

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0
N: ttyUSB0
E: SUBSYSTEM=tty
E: DEVNAME=/dev/ttyUSB0
A: dev=188:$((1000 + $$ % 1000000))
MACHINE

echo "Simulated printer on $line, seen by the wizard as /dev/ttyUSB0 (the printer's bridge)."
echo "Program folder: $folder"
status=0
# umockdev's preload comes before the sanitizer runtime in an ASan build.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  umockdev-run -d "$folder/machine.umockdev" -- \
  bash -c 'ln -sfn "$0" "$UMOCKDEV_DIR/dev/ttyUSB0" && exec "$@"' "$line" \
  "$folder/veldrane-loader" || status=$?

kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
if [ -s "$folder/Status.log" ]; then
  echo "--- Status.log ---"
  tr -d '\r' <"$folder/Status.log"
fi
# The package's image, cut from it after its "<CODE>" line.
image_start=$(grep -abo $'<CODE>\r' "$package" | head -n1 | cut -d: -f1)
tail -c +"$((image_start + 9))" "$package" >"$folder/image.bin"
size=$(stat -c %s "$folder/image.bin")
if [ -f "$folder/flash.bin" ] && cmp -s -n "$size" "$folder/image.bin" "$folder/flash.bin"; then
  echo "The simulated printer's flash holds the package's image ($size bytes)."
else
  echo "The simulated printer's flash does not hold the package's image."
fi
exit "$status"
