#!/usr/bin/env bash
# scripts/try-station.sh as its reader uses it: the station in one shell, printers plugged
# in (one with a fault) and out from another, then the record and the end of the trial.
#   try_station_test.sh SOURCE_FOLDER BUILD_FOLDER
set -uo pipefail
source_folder="$1" build="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VELDRANE_TRY_BUILD="$build" VELDRANE_TRY_FOLDER="$work/trial"
try="$source_folder/scripts/try-station.sh"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

bash "$try" --max 2 >"$work/out" 2>&1 &
station=$!
for _ in $(seq 1 100); do [ -p "$work/trial/control" ] && break; sleep 0.1; done
[ -p "$work/trial/control" ] || { cat "$work/out" >&2; echo "FAIL: the trial did not start" >&2; exit 1; }

answer=$(bash "$try" plug 1)
[ "$answer" = "plugged in: printer 1 (serial TRY0001) at USB location 1-1, /dev/ttyUSB1" ] ||
  fail "plug 1 answered: $answer"
answer=$(bash "$try" plug 1)
[ "$answer" = "printer 1 is plugged in already" ] || fail "a second plug 1 answered: $answer"
answer=$(bash "$try" plug 3 --no-such-option)
[ "$answer" = "the simulated printer did not start (its options?)" ] || fail "a bad option: $answer"
bash "$try" plug 7 --fault error@erase,at=2,code=51 >/dev/null
answer=$(bash "$try" unplug 5)
[ "$answer" = "printer 5 is not plugged in" ] || fail "unplug 5 answered: $answer"
status=0
timeout 60 tail --pid="$station" -f /dev/null || fail "the station did not end after two printers"
wait "$station" || status=$?
out=$(cat "$work/out")
[ "$status" = 3 ] || fail "exit status $status (a printer failed: 3)"
for line in "slot 1 (/dev/ttyUSB1): ok in " \
  "/dev/ttyUSB7: arrived at USB location 1-7, which the slots file does not name" \
  "/dev/ttyUSB7: FAILED in " \
  "station: 1 of 2 printers programmed (1 the first time), 1 failed; 2 runs" \
  "--- the record, $work/trial/record.jsonl"; do
  grep -qF -- "$line" <<<"$out" || fail "no line \"$line\""
done
grep -q '"slot":"slot 1".*"outcome":"success"' "$work/trial/record.jsonl" || fail "no record line of slot 1"
grep -q '"port":"/dev/ttyUSB7".*"slot":null.*"outcome":"runFailed"' "$work/trial/record.jsonl" ||
  fail "no record line of the failed printer"
[ ! -e "$work/trial/control" ] || fail "the control FIFO was left behind"
[ "$failed" = 0 ] || { echo "$out" >&2; exit 1; }
echo "try-station: ok"
