#!/usr/bin/env bash
# veldrane-flash.exe under Wine from program folders whose names the ANSI code page (1252
# in the prefix) cannot hold, and from one beyond MAX_PATH: the program finds its folder,
# the module files and the package there, keeps Status.log beside it and programs the
# printer; a several-port run hands such paths to its children.
#   paths_under_wine.sh NATIVE_SIM WINDOWS_FLASH PACKAGE
set -euo pipefail
source "$(dirname "$0")/wine_sim_printer.sh"
sim="$1" windows_flash="$2" package="$3"
[ -x "$sim" ] || { echo "paths_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }
# The command line reaches Wine in UTF-8 whatever the caller's locale.
export LC_ALL=C.UTF-8

work=$(mktemp -d)
made=()
trap 'stop_sims; rm -rf "$work" "${made[@]}"' EXIT

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# program_folder RELATIVE: the program, its module files and the package in
# drive_c/RELATIVE, as an installation has them.
program_folder() {
  local dir="$WINEPREFIX/drive_c/$1"
  mkdir -p "$dir/Firmware Files"
  made+=("$WINEPREFIX/drive_c/${1%%/*}")
  cp "$windows_flash" "$dir/"
  write_modules "$dir"
  cp "$package" "$dir/Firmware Files/Прошивка.vfp"
}

# run_from CASE RELATIVE: programs the printer on COM5 with the program in drive_c/RELATIVE,
# its folder found by the program itself; compares the flash with the first good run.
run_from() {
  local case_name="$1" relative="$2" dir="$WINEPREFIX/drive_c/$2" windows status=0
  windows="C:\\${relative//\//\\}"
  program_folder "$relative"
  start_sim 5 --dump "$work/$case_name.flash.bin"
  wine "$windows\\veldrane-flash.exe" program --port COM5: "$windows\\Firmware Files\\Прошивка.vfp" \
    </dev/null >"$work/$case_name.out" 2>&1 || status=$?
  stop_sims
  if [ "$status" != 0 ]; then
    fail "$case_name: exit status $status"
    tr -d '\r' <"$work/$case_name.out" >&2
  fi
  grep -q '^\*\*\*\*\*\* END OF CURRENT UPDATE' "$dir/Status.log" 2>/dev/null ||
    fail "$case_name: no complete Status.log in the program folder"
  # The log names the module files by their path, in UTF-8 (a long one cut, as every
  # message longer than 255 bytes is).
  local named="Loading main kernel $windows\\Genm2329.cde"
  grep -qF "${named:0:200}" "$dir/Status.log" 2>/dev/null ||
    fail "$case_name: Status.log does not name the module file by its path"
  [ -s "$work/$case_name.flash.bin" ] || fail "$case_name: the printer was not programmed"
  if [ -e "$work/first.flash.bin" ]; then
    cmp -s "$work/first.flash.bin" "$work/$case_name.flash.bin" || fail "$case_name: flash differs"
  else
    cp "$work/$case_name.flash.bin" "$work/first.flash.bin"
  fi
  echo "$case_name: exit status $status, ${#windows} characters in the folder's path"
}

run_from Cyrillic "Тест"
run_from OutsideTheBmp "Принтер 🖨"
long="Long"
while [ ${#long} -lt 300 ]; do long="$long/$(printf 'f%.0s' $(seq 60))"; done
run_from BeyondMaxPath "$long/Тест"

# check reads the package by a path outside the code page and shows its texts.
status=0
wine "C:\\Тест\\veldrane-flash.exe" check "C:\\Тест\\Firmware Files\\Прошивка.vfp" \
  </dev/null >"$work/check.out" 2>&1 || status=$?
[ "$status" = 0 ] || { fail "check: exit status $status"; tr -d '\r' <"$work/check.out" >&2; }

# Several ports: each child gets the folder and the package on its command line.
dir="$WINEPREFIX/drive_c/Тест"
start_sim 5
start_sim 6
status=0
wine "C:\\Тест\\veldrane-flash.exe" program --port COM5: --port COM6: --program-folder "C:\\Тест\\" \
  "C:\\Тест\\Firmware Files\\Прошивка.vfp" </dev/null >"$work/several.out" 2>&1 || status=$?
stop_sims
[ "$status" = 0 ] || { fail "several ports: exit status $status"; tr -d '\r' <"$work/several.out" >&2; }
for port in COM5 COM6; do
  grep -q 'END OF CURRENT UPDATE' "$dir/Status-$port.log" 2>/dev/null || fail "several ports: no complete Status-$port.log"
done
echo "several ports: exit status $status"
exit "$failed"
