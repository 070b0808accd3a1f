#!/usr/bin/env bash
# veldrane-flash.exe under Wine on two COM ports at once, each its own simulated
# printer, one of them failing: exit 3, a summary that says which failed, one log per
# port. Then a COM port that is not there: the reason follows "Can't open".
#   several_ports_under_wine.sh NATIVE_SIM WINDOWS_FLASH PACKAGE
set -euo pipefail
source "$(dirname "$0")/wine_sim_printer.sh"
sim="$1" windows_flash="$2" package="$3"
[ -x "$sim" ] || { echo "several_ports_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'stop_sims; rm -rf "$work"' EXIT

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
# Plain lines on stderr start with their time.
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z '

dir="$work/folder"
mkdir -p "$dir"
write_modules "$dir"

start_sim 5
start_sim 6 --fault error@erase,at=2,code=51
status=0
wine "$windows_flash" program --port COM5: --port COM6: --program-folder "Z:$dir/" "Z:$package" \
  2>"$work/err" | tr -d '\r' >"$work/out" || status=$?
stop_sims

[ "$status" = 3 ] || fail "several ports: exit status $status, expected 3"
grep -Eq '^COM5: +ok +.*Status-COM5\.log$' "$work/out" || fail "summary: COM5: not ok"
# One line per port: the failed one ends with its error, then the advice to switch the
# printer off and on (it was left at the working bit rate).
grep -Eq '^COM6: +FAILED +.*Status-COM6\.log +Error, kernel says: ERASE_ERROR - the printer still listens at 115200 bit/s.*$' "$work/out" ||
  fail "summary: COM6: not FAILED with its error on its line"
grep -q '^1 of 2 printers programmed' "$work/out" || fail "summary: count"
grep -q 'END OF CURRENT UPDATE' "$dir/Status-COM5.log" || fail "Status-COM5.log: no complete run"
grep -q 'ERASE_ERROR' "$dir/Status-COM5.log" && fail "Status-COM5.log holds the other port's error"
grep -q 'ERASE_ERROR' "$dir/Status-COM6.log" || fail "Status-COM6.log: no error"
[ -e "$dir/Status.log" ] && fail "a several-port run wrote Status.log"
grep -Eq "^${stamp}COM6: error: " "$work/err" || fail "plain lines: no error line for COM6: with its time"
if [ "$failed" != 0 ]; then
  echo "--- stdout" >&2; cat "$work/out" >&2; echo "--- stderr" >&2; cat "$work/err" >&2
fi
echo "several ports: exit status $status"

# COM42 has no device behind it.
rm -f "$WINEPREFIX/dosdevices/com42"
status=0
wine "$windows_flash" program --port COM42: --program-folder "Z:$dir/" "Z:$package" \
  2>&1 | tr -d '\r' >"$work/missing" || status=$?
[ "$status" = 4 ] || fail "missing port: exit status $status, expected 4 (no port to use)"
grep -q "Can't open COM42:" "$work/missing" && grep -Eq "^${stamp}No such device: COM42: is not there" "$work/missing" ||
  { fail "missing port: no reason given"; cat "$work/missing" >&2; }
echo "missing port: exit status $status"

exit "$failed"
