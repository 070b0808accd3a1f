#!/usr/bin/env bash
# veldrane-flash.exe under Wine: a printer on COM12 (a port Windows opens only as
# \\.\COM12) is programmed when named "COM12:"; and the children of a several-port run
# die with their parent, however it ends.
#   ports_and_children_under_wine.sh NATIVE_SIM WINDOWS_FLASH PACKAGE
set -euo pipefail
source "$(dirname "$0")/wine_sim_printer.sh"
sim="$1" windows_flash="$2" package="$3"
[ -x "$sim" ] || { echo "ports_and_children_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }

work=$(mktemp -d)
run_pid=
cleanup() {
  [ -n "$run_pid" ] && kill -9 "$run_pid" 2>/dev/null || true
  stop_sims
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

dir="$work/folder"
mkdir -p "$dir"
write_modules "$dir"

# COM12: as the port page shows it.
start_sim 12
status=0
wine "$windows_flash" program --port COM12: --program-folder "Z:$dir/" "Z:$package" \
  >"$work/com12" 2>&1 || status=$?
[ "$status" = 0 ] || { fail "COM12: exit status $status"; tr -d '\r' <"$work/com12" >&2; }
grep -q 'Programming complete' "$dir/Status.log" || fail "COM12: no complete run in Status.log"
echo "COM12: exit status $status"

# Two ports whose printers hold back their erase: the parent is killed outright while
# its children wait. Their processes must end with it.
start_sim 5 --fault delay@erase,at=2,ms=8000
start_sim 6 --fault delay@erase,at=2,ms=8000
wine "$windows_flash" program --port COM5: --port COM6: --program-folder "Z:$dir/" "Z:$package" \
  >/dev/null 2>&1 &
run_pid=$!
# Wine shows a child by its command line, whose first word is "veldrane-flash".
children() { pgrep -f 'veldrane-flash program --json --port COM[56]: --port-log' || true; }
for _ in $(seq 1 600); do
  grep -qs 'Erasing block 2' "$dir/Status-COM5.log" && grep -qs 'Erasing block 2' "$dir/Status-COM6.log" && break
  sleep 0.05
done
[ -n "$(children)" ] || fail "children: none running before the parent was killed"
parent=$(pgrep -f 'veldrane-flash.exe program --port COM5: --port COM6:' | head -n 1 || true)
[ -n "$parent" ] && kill -9 "$parent"
for _ in $(seq 1 100); do
  [ -z "$(children)" ] && break
  sleep 0.05
done
[ -z "$(children)" ] || fail "children: still running after their parent was killed: $(children)"
wait "$run_pid" 2>/dev/null || true
run_pid=
echo "children: gone with their parent"
exit "$failed"
