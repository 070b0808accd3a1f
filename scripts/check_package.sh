#!/usr/bin/env bash
# Checks the Debian package: unpacked into a temporary root, what it installs (the
# program folder, the links, the desktop entry, icons, man pages, the udev rule) and the
# installed programs run from there; then, as root, installed for real, used by name
# from the PATH, and removed: the run logs go with it, and so does the program folder.
# Usage: scripts/check_package.sh [DEB | BUILD]   (default: the release-deb build's package)
set -euo pipefail
cd "$(dirname "$0")/.."
arg=${1:-build/release-deb}
if [ -f "$arg" ]; then
  deb=$arg
else
  cmake --build "$arg" -j "$(nproc)"
  rm -rf "$arg/package"
  (cd "$arg" && cpack -G DEB >/dev/null)
  deb=$(ls "$arg"/package/*.deb)
fi
root=$(mktemp -d)
installed=false
cleanup() {
  rm -rf "$root"
  ! $installed || apt-get -o DPkg::Lock::Timeout=600 purge -y -q veldrane-loader >/dev/null 2>&1 || true
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root"
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Section Priority Depends

fail() { echo "package check: $*" >&2; exit 1; }
folder=$root/usr/lib/veldrane-loader
for f in veldrane-loader veldrane-flash veldrane-target-sim; do
  [ -x "$folder/$f" ] || fail "$f is not in the program folder"
  [ "$(readlink "$root/usr/bin/$f")" = "../lib/veldrane-loader/$f" ] || fail "/usr/bin/$f is not a link to the program folder"
  [ -s "$root/usr/share/man/man1/$f.1.gz" ] || fail "no man page for $f"
done
[ -s "$folder/veldrane-loaderDEU.rcc" ] || fail "no German language bundle beside the wizard"
[ -d "$folder/Resources" ] && [ -d "$folder/Firmware Files" ] && [ -d "$folder/Trusted Keys" ] ||
  fail "program folder lacks its folders"
[ -d "$root/etc/veldrane-loader/trusted-keys" ] &&
  [ -z "$(find "$folder/Trusted Keys" "$root/etc/veldrane-loader/trusted-keys" -mindepth 1)" ] ||
  fail "the trusted key folders are not there, empty"
[ -z "$(find "$root" -path "$root/opt*")" ] || fail "files in /opt"
zcat "$root/usr/share/man/man1/veldrane-loader.1.gz" | grep -q 'Genm2329.cde' || fail "the wizard's man page lacks its files"
entry=$root/usr/share/applications/veldrane-loader.desktop
grep -qx 'Exec=veldrane-loader %f' "$entry" || fail "the desktop entry does not start the wizard with a file"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
# A package opened from the desktop: its type as the mime database built from the package's
# file gives it (in any letter case), and the desktop entry opening that type.
share=$(mktemp -d)
mkdir -p "$share/mime/packages" "$share/pkg"
cp "$root/usr/share/mime/packages/veldrane-loader.xml" "$share/mime/packages/"
update-mime-database "$share/mime" 2>/dev/null
cp samples/demo.vfp "$share/pkg/Firmware.VFP"
type=$(XDG_DATA_HOME=$share XDG_DATA_DIRS=$share gio info -a standard::content-type "$share/pkg/Firmware.VFP" |
  sed -n 's/^ *standard::content-type: //p')
rm -rf "$share"
[ "$type" = application/x-veldrane-firmware ] || fail "a .vfp file has the type '$type'"
grep -qx "MimeType=$type;" "$entry" || fail "the desktop entry does not open $type"
echo "desktop: a .vfp file is $type, which the wizard's entry opens with the file"
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/veldrane-loader.png" ] || fail "no ${size}px icon"
done
example=/usr/share/doc/veldrane-loader/examples/demo.vfp
cmp -s "$root$example" samples/demo.vfp || fail "the package does not ship the demo package as $example"
[ -s "$root/usr/share/doc/veldrane-loader/README.md" ] && [ -s "$root/usr/share/doc/veldrane-loader/docs/index.md" ] ||
  fail "the package does not ship the README and the guides"
rule=$root/usr/lib/udev/rules.d/60-veldrane-loader.rules
[ -s "$rule" ] || fail "no udev rule"
# The station's unit template, checked by systemd against this machine with the
# package's files over /usr (a private mount: nothing outside sees them).
unit=$root/usr/lib/systemd/system/veldrane-station@.service
[ -s "$unit" ] && [ -s "$root/usr/lib/sysusers.d/veldrane-loader.conf" ] || fail "no station unit or its user"
[ -d "$root/etc/veldrane-loader/station" ] || fail "no folder for the stations' configurations"
unshare --mount --propagation private bash -c \
  'mount -t overlay overlay -o "lowerdir=$0/usr:/usr" /usr && systemd-analyze verify veldrane-station@check.service' \
  "$root" || fail "systemd-analyze verify of the station's unit"
grep -q '^ExecReload=/bin/kill -USR1 \$MAINPID' "$unit" || fail "the unit's reload does not reopen the record"

# The installed programs, run from the unpacked root.
for f in veldrane-loader veldrane-flash veldrane-target-sim; do
  "$folder/$f" --version | grep -qx "$f [0-9.]*" || fail "$f --version"
done
# Without a display: help2man and a user on ssh need it.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$folder/veldrane-loader" --help | grep -q '^Usage: veldrane-loader' ||
  fail "veldrane-loader --help without a display"
"$folder/veldrane-flash" check "$root$example"
bash scripts/check_package_deps.sh "$deb" "$root"
bash scripts/check_udev_rule.sh "$rule"
# Once more as on a machine where no udev daemon ever ran: no /run/udev at all.
unshare --mount --propagation private bash -c 'mount -t tmpfs tmpfs /run && exec bash "$@"' \
  check scripts/check_udev_rule.sh "$rule"

# What the guide tells a new user to try after installing: the shipped demo package
# programmed into the simulated printer, with stand-in kernel module files.
try_the_demo() {
  local try=$root/try line sim_pid status=0
  mkdir -p "$try"
  for m in Genm2329.cde Gene2329.cde Genw2329.cde; do echo "stand-in module" >"$try/$m"; done
  veldrane-target-sim >"$try/line" &
  sim_pid=$!
  for _ in $(seq 50); do [ -s "$try/line" ] && break; sleep 0.1; done
  line=$(head -1 "$try/line")
  veldrane-flash program -q --program-folder "$try/" --port "$line" "$example" >"$try/out" 2>&1 || status=$?
  kill "$sim_pid"
  wait "$sim_pid" || true
  [ "$status" = 0 ] || { cat "$try/out" >&2; fail "the demo package into the simulated printer: exit $status"; }
  echo "package check: the shipped demo package programmed into the simulated printer"
}

# Installed for real (root only): by name from the PATH, then removed with the logs a
# run as root leaves in the program folder.
if [ "$(id -u)" -ne 0 ]; then
  echo "package check: not root, the package is not installed"
elif dpkg-query -W -f='${Status}' veldrane-loader 2>/dev/null | grep -q 'install ok installed'; then
  echo "package check: veldrane-loader is installed already, left as it is"
else
  installed=true
  apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "$(realpath "$deb")" >/dev/null
  for f in veldrane-loader veldrane-flash veldrane-target-sim; do
    [ "$(command -v "$f")" = "/usr/bin/$f" ] || fail "$f is not on the PATH"
    "$f" --version >/dev/null || fail "installed $f --version"
  done
  program_folder=/usr/lib/veldrane-loader
  veldrane-flash check "$example" >/dev/null || fail "installed veldrane-flash check"
  try_the_demo
  id -nG veldrane-station | grep -qw dialout || fail "the station's user is missing or not in dialout"
  [ -z "$(find /etc/systemd/system -name 'veldrane-station@*')" ] || fail "the station's unit was enabled"
  # The system's mime database took the package type when the package went in.
  installed_type=$(gio info -a standard::content-type "$example" | sed -n 's/^ *standard::content-type: //p')
  [ "$installed_type" = application/x-veldrane-firmware ] || fail "installed: a .vfp file has the type '$installed_type'"
  # What a run as root leaves (the folder is writable for root).
  echo run >"$program_folder/Status.log"
  echo run >"$program_folder/Status-ttyUSB0.log"
  apt-get -o DPkg::Lock::Timeout=600 remove -y -q veldrane-loader >/dev/null
  [ ! -e "$program_folder" ] || fail "after removing, the program folder holds: $(ls -A "$program_folder")"
  apt-get -o DPkg::Lock::Timeout=600 purge -y -q veldrane-loader >/dev/null
  installed=false
  echo "package check: installed, run by name and removed without leftovers"
fi
echo "package check: ok"
