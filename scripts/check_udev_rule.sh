#!/usr/bin/env bash
# Checks the printer bridge's udev rule: `udevadm verify` where udev has it, and in any
# case `udevadm test` on an emulated bridge (umockdev), in a private mount namespace so
# that neither the rule nor udev's database touch the machine's /run/udev.
# Usage: scripts/check_udev_rule.sh RULE_FILE   (as root)
set -euo pipefail
rule=$(realpath "$1")
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule"
else
  echo "udevadm $(udevadm --version) has no verify; testing the rule on emulated devices"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A USB device with the given product text, its cp210x interface and the tty below it.
bridge() {
  local usb=/devices/pci0000:00/0000:00:14.0/usb1/1-2
  printf '%s\n' "P: $usb" "E: SUBSYSTEM=usb" "E: DEVTYPE=usb_device" \
    "L: driver=../../../../bus/usb/drivers/usb" "A: idVendor=10c4" "A: idProduct=ea60" \
    "A: product=$1" "" \
    "P: $usb/1-2:1.0" "E: SUBSYSTEM=usb" "E: DEVTYPE=usb_interface" "E: DRIVER=cp210x" \
    "L: driver=../../../../../bus/usb/drivers/cp210x" "" \
    "P: $usb/1-2:1.0/ttyUSB0/tty/ttyUSB0" "N: ttyUSB0" "E: SUBSYSTEM=tty" \
    "E: DEVNAME=/dev/ttyUSB0" ""
}
bridge "Corvane Corp. Dunvarre / Veldrane USB" >"$work/printer.umockdev"
bridge "Some other CP2102 device" >"$work/other.umockdev"

# The properties and tags udev gives the tty of the device in $1. The namespace gets a
# /run of its own, so the check needs no /run/udev on the machine and never touches it.
run_udev_test() {
  unshare --mount --propagation private sh -c '
    mount -t tmpfs tmpfs /run && mkdir -p /run/udev/rules.d && cp "$1" /run/udev/rules.d/ &&
    umockdev-run -d "$2" -- udevadm test /sys/class/tty/ttyUSB0' sh "$rule" "$1" 2>&1
}
printer=$(run_udev_test "$work/printer.umockdev")
other=$(run_udev_test "$work/other.umockdev")

fail() { echo "udev rule check: $*" >&2; exit 1; }
name=$(basename "$rule")
grep -q "Reading rules file: /run/udev/rules.d/$name" <<<"$printer" || fail "udev did not read $name"
if grep -E "$name:[0-9]+" <<<"$printer" | grep -Eiq "invalid|error|unknown|ignor"; then
  fail "udev complains about $name: $(grep -E "$name:[0-9]+" <<<"$printer")"
fi
grep -Eq '^TAGS=.*:uaccess:' <<<"$printer" || fail "the printer's tty lacks the uaccess tag"
grep -q '^ID_MM_DEVICE_IGNORE=1$' <<<"$printer" || fail "ModemManager is not told to ignore it"
grep -Eq '^TAGS=.*:uaccess:' <<<"$other" && fail "another cp210x device got the uaccess tag"
grep -q '^ID_MM_DEVICE_IGNORE=1$' <<<"$other" && fail "another cp210x device is hidden from ModemManager"
echo "udev rule check: $name tags the printer's bridge (uaccess, ModemManager ignores it) and nothing else"
