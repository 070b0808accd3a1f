#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, unpacks it into a temporary
# root and checks what it installs: the program folder, the links, the desktop entry,
# icons, man pages, the udev rule; then runs the installed programs from there.
# Usage: scripts/check_package.sh [build folder, default build/dev]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends

fail() { echo "package check: $*" >&2; exit 1; }
folder=$root/opt/veldrane-loader
for f in veldrane-loader veldrane-flash veldrane-target-sim; do
  [ -x "$folder/$f" ] || fail "$f is not in the program folder"
done
[ -s "$folder/veldrane-loaderDEU.rcc" ] || fail "no German language bundle beside the wizard"
[ -d "$folder/Resources" ] && [ -d "$folder/Firmware Files" ] || fail "program folder lacks its folders"
for f in veldrane-flash veldrane-target-sim; do
  [ "$(readlink "$root/usr/bin/$f")" = "/opt/veldrane-loader/$f" ] || fail "/usr/bin/$f is not a link to the program folder"
  [ -s "$root/usr/share/man/man1/$f.1" ] || fail "no man page for $f"
done
grep -qx 'Exec=/opt/veldrane-loader/veldrane-loader' "$root/usr/share/applications/veldrane-loader.desktop" ||
  fail "the desktop entry does not start the wizard"
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/veldrane-loader.png" ] || fail "no ${size}px icon"
done
rule=$root/usr/lib/udev/rules.d/60-veldrane-loader.rules
[ -s "$rule" ] || fail "no udev rule"

# The installed programs, run from the unpacked root.
for f in veldrane-loader veldrane-flash veldrane-target-sim; do
  "$folder/$f" --version | grep -qx "$f [0-9.]*" || fail "$f --version"
done
"$folder/veldrane-flash" check samples/demo.vfp
bash scripts/check_package_deps.sh "$deb" "$root"
bash scripts/check_udev_rule.sh "$rule"
# Once more as on a machine where no udev daemon ever ran: no /run/udev at all.
unshare --mount --propagation private bash -c 'mount -t tmpfs tmpfs /run && exec bash "$@"' \
  check scripts/check_udev_rule.sh "$rule"
echo "package check: ok"
