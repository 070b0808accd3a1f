#!/usr/bin/env bash
# veldrane-flash.exe under Wine against the simulated printer, next to the Linux
# build's veldrane-flash against another one: the same exit status, output,
# Status.log and flash content, for a good run and for a failing one.
# Last, the program finds the printer's port by itself: the stand-in bridge library
# beside it, the bridge's port in the registry.
#   program_under_wine.sh NATIVE_SIM NATIVE_FLASH WINDOWS_FLASH BRIDGE_LIBRARY PACKAGE
set -euo pipefail
source "$(dirname "$0")/wine_sim_printer.sh"
sim="$1" native_flash="$2" windows_flash="$3" bridge_library="$4" package="$5"
for f in "$sim" "$native_flash"; do
  [ -x "$f" ] || { echo "program_under_wine.sh: $f is missing: build the dev preset first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'stop_sims; rm -rf "$work"' EXIT

# run SIDE [SIM OPTIONS]: one programming run, its results in $work/SIDE.
run() {
  local side="$1" dir="$work/$1"
  shift
  mkdir -p "$dir"
  write_modules "$dir"
  start_sim 5 --dump "$dir/flash.bin" "$@"
  local status=0
  if [ "$side" = native ]; then
    "$native_flash" program --port "$pty" --program-folder "$dir/" "$package" \
      >"$dir/out" 2>/dev/null || status=$?
  else
    # Its standard output is a text stream: lines end with CR LF there.
    wine "$windows_flash" program --port COM5: --program-folder "Z:$dir/" "Z:$package" \
      2>/dev/null | tr -d '\r' >"$dir/out" || status=$?
  fi
  stop_sims
  echo "$status" >"$dir/status"
  # The log names the kernel files by their path.
  sed -e "s|Z:$dir/|FOLDER/|g" -e "s|$dir/|FOLDER/|g" "$dir/Status.log" >"$dir/log"
}

same() {
  local what="$1"
  if ! cmp -s "$work/native/$what" "$work/windows/$what"; then
    echo "FAIL: $case_name: $what differs" >&2
    diff <(od -c "$work/native/$what" | head -40) <(od -c "$work/windows/$what" | head -40) >&2 || true
    failed=1
  fi
}

failed=0
compare_case() {
  case_name="$1" expected_status="$2"
  shift 2
  rm -rf "$work/native" "$work/windows"
  run native "$@"
  run windows "$@"
  for what in status out log flash.bin; do same "$what"; done
  if [ "$(cat "$work/windows/status")" != "$expected_status" ]; then
    echo "FAIL: $case_name: exit status $(cat "$work/windows/status"), expected $expected_status" >&2
    failed=1
  fi
  grep -q $'\r$' "$work/windows/log" || { echo "FAIL: $case_name: log lines without CR LF" >&2; failed=1; }
  echo "$case_name: $(wc -l <"$work/windows/log") log lines, $(stat -c %s "$work/windows/flash.bin") flash bytes compared"
}

compare_case GoodRun 0
cp "$work/native/flash.bin" "$work/good.flash.bin"
compare_case EraseError 3 --fault error@erase,at=2,code=51

# The package check reads the same on both (but for the paths, which each names its way:
# the package's, and the key folders' in the note that no signature was checked).
same_path() { sed -e 's/"package":"[^"]*",//' -e 's/,"signatureNote":"[^"]*"//'; }
"$native_flash" check --json "$package" | same_path >"$work/check.native"
wine "$windows_flash" check --json "Z:$package" | tr -d '\r' | same_path >"$work/check.windows"
cmp -s "$work/check.native" "$work/check.windows" || { echo "FAIL: check output differs" >&2; failed=1; }

# ports and program without --port: the bridge on COM5 decides.
app="$work/app"
mkdir -p "$app"
cp "$windows_flash" "$bridge_library" "$app/"
write_modules "$app"
printf '10c4\tea60\tab 12\tCorvane Corp. Dunvarre / Veldrane USB\n' >"$app/bridges.txt"
export VELDRANE_BRIDGE_DEVICES="Z:$app/bridges.txt"
ports_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Ports'
wine reg delete "$ports_key" /f >/dev/null 2>&1 || true
for port in COM3: COM5: LPT1:; do wine reg add "$ports_key" /v "$port" /d "" /f >/dev/null 2>&1; done
wine reg add 'HKLM\SYSTEM\CurrentControlSet\Enum\USB\Vid_10c4&Pid_ea60&Mi_00\ab_12_00\Device Parameters' \
  /v PortName /d COM5 /f >/dev/null 2>&1
flash_exe="$app/$(basename "$windows_flash")"

ports=$(wine "$flash_exe" ports --json 2>/dev/null | tr -d ' \r\n')
case "$ports" in
*'{"port":"COM5:","text":"COM5:","printer":null,"bridge":true,"selected":true}'*) ;;
*) echo "FAIL: ports does not pre-select the bridge's COM5: $ports" >&2; failed=1 ;;
esac
case "$ports" in *LPT1*) echo "FAIL: ports lists LPT1:" >&2; failed=1 ;; esac

start_sim 5 --dump "$app/flash.bin"
status=0
wine "$flash_exe" program "Z:$package" >/dev/null 2>&1 || status=$?
stop_sims
[ "$status" = 0 ] || { echo "FAIL: program on the discovered port: exit status $status" >&2; failed=1; }
cmp -s "$app/flash.bin" "$work/good.flash.bin" ||
  { echo "FAIL: program on the discovered port: flash differs" >&2; failed=1; }
grep -q '^\*\*\*\*\*\* END OF CURRENT UPDATE' "$app/Status.log" ||
  { echo "FAIL: no Status.log beside the program" >&2; failed=1; }
echo "discovered port: exit status $status"

exit "$failed"
