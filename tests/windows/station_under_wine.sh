#!/usr/bin/env bash
# veldrane-flash.exe station under Wine: a bridge that appears in the stand-in bridge
# library's list while the station waits is found by its poll and programmed.
#   station_under_wine.sh NATIVE_SIM WINDOWS_FLASH BRIDGE_LIBRARY PACKAGE
set -euo pipefail
sim="$1" windows_flash="$2" bridge_library="$3" package="$4"
[ -x "$sim" ] || { echo "station_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }

work=$(mktemp -d)
sim_pid= station_pid=
cleanup() {
  [ -n "$station_pid" ] && kill -9 "$station_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

app="$work/app"
mkdir -p "$app"
cp "$windows_flash" "$bridge_library" "$app/"
printf main >"$app/Genm2329.cde"
printf erase >"$app/Gene2329.cde"
printf write >"$app/Genw2329.cde"
: >"$app/bridges.txt"  # no bridge yet
export VELDRANE_BRIDGE_DEVICES="Z:$app/bridges.txt"
wine reg add 'HKLM\SYSTEM\CurrentControlSet\Enum\USB\Vid_10c4&Pid_ea60&Mi_00\cd_34_00\Device Parameters' \
  /v PortName /d COM9 /f >/dev/null 2>&1
# Its USB device, with its class (without one it is no device) and where it is plugged in.
device='HKLM\SYSTEM\CurrentControlSet\Enum\USB\VID_10C4&PID_EA60\cd 34'
wine reg add "$device" /v ClassGUID /d '{36fc9e60-c465-11cf-8056-444553540000}' /f >/dev/null 2>&1
wine reg add "$device" /v LocationInformation /d 'Port_#0004.Hub_#0001' /f >/dev/null 2>&1

exec {fd}< <(exec "$sim")
sim_pid=$!
read -r -t 10 pty <&"$fd" || { echo "FAIL: simulated printer did not start" >&2; exit 1; }
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com9"

flash_exe="$app/$(basename "$windows_flash")"
wine "$flash_exe" station --json --max 1 --record "Z:$work/record.jsonl" "Z:$package" \
  >"$work/out" 2>"$work/err" &
station_pid=$!
for _ in $(seq 1 200); do
  grep -qs '"event":"started"' "$work/out" && break
  sleep 0.05
done
grep -qs '"event":"started"' "$work/out" || fail "the station did not start: $(cat "$work/err")"

# The printer is plugged in.
printf '10c4\tea60\tcd 34\tCorvane Corp. Dunvarre / Veldrane USB\n' >"$app/bridges.txt"
status=0
for _ in $(seq 1 600); do
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$station_pid" || status=$?
station_pid=
out=$(tr -d '\r' <"$work/out")
[ "$status" = 0 ] || fail "exit status $status: $out $(cat "$work/err")"
grep -q '"event":"arrived","port":"COM9:","serial":"cd 34"' <<<"$out" || fail "no arrival on COM9: $out"
grep -q '"event":"arrived",.*"usbLocation":"Port_#0004.Hub_#0001"' <<<"$out" || fail "no USB location: $out"
grep -q '"usbLocation":"Port_#0004.Hub_#0001"' "$work/record.jsonl" || fail "no USB location in the record"
grep -q '"event":"finished",.*"port":"COM9:",.*"outcome":"success"' <<<"$out" || fail "COM9: not programmed: $out"
tail -n 1 <<<"$out" |
  grep -q '^{"outcome":"success","exitStatus":0,"error":null,"event":"tally","printers":1,"programmedFirstTime":1,"programmed":1,"failed":0,"interrupted":0,"runs":1,' ||
  fail "last line: $(tail -n 1 <<<"$out")"
grep -q '"port":"COM9:","serial":"cd 34"' "$work/record.jsonl" || fail "record: $(cat "$work/record.jsonl")"
# One log per station run, named by port, serial and its start in UTC.
logs=("$app"/Status-COM9-cd_34-????????T??????.???Z.log)
[ "${#logs[@]}" = 1 ] && [ -e "${logs[0]}" ] || fail "not one log of the run: $(ls "$app")"
grep -q 'Programming complete' "${logs[0]}" || fail "no complete run in ${logs[0]}"
grep -q '^{"recordId":"[0-9a-f-]\{36\}",' "$work/record.jsonl" || fail "no recordId: $(cat "$work/record.jsonl")"

# The day's report reads the record here too; the database is Linux's only, and said so.
report=$(wine "$flash_exe" report --json --record "Z:$work/record.jsonl" 2>"$work/err" | tr -d '\r')
grep -q '"printers":1,"programmedFirstTime":1,"programmed":1,' <<<"$report" || fail "report: $report $(cat "$work/err")"
refused=0
wine "$flash_exe" station --record "Z:$work/record.jsonl" --database "service=factory" "Z:$package" \
  >/dev/null 2>"$work/err" || refused=$?
[ "$refused" = 64 ] && grep -q -- '--database is not available on Windows' "$work/err" ||
  fail "--database: exit status $refused: $(cat "$work/err")"
echo "station: exit status $status"
exit "$failed"
