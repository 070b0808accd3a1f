#!/usr/bin/env bash
# The real wizard asked to stop as a session or a terminal would ask it: SIGTERM, SIGINT
# (Ctrl-C) or SIGHUP during the write phase stops the run at its next frame, Status.log
# ends with the interruption's error line and the trailer, the outcome goes to stderr, and
# the program ends with status 5, as veldrane-flash does; one outside a run ends it at once
# with status 0.
#   wizard_stops.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/../.."
work=$(mktemp -d /tmp/veldrane-stops.XXXXXX)
source tests/ui/wizard_on_x.sh
package=$work/stops.vfp
write_test_package "$package" "Interruption test package"
try=
cleanup() {
  [ -z "$try" ] || kill "$try" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "wizard_stops: $*" >&2; failed=1; }

# Starts the wizard on the simulated printer in a program folder of its own; sets
# `folder`, `try` and `window`.
start_wizard() {
  folder=$(mktemp -d "$work/run.XXXXXX")
  start_try_wizard "$build" "$folder" "$package" ||
    { fail "no window captioned '$wizard_caption'"; cat "$folder/try.out" >&2; exit 1; }
}

# Sets `status` to the wizard's exit status, waited for at most 10 s.
wait_for_end() {
  for _ in $(seq 100); do kill -0 "$try" 2>/dev/null || break; sleep 0.1; done
  status=0
  wait "$try" || status=$?
  try=
}

# Into the write phase, then the signal.
for signal in TERM INT HUP; do
  start_wizard
  click "$(px 314 37)" "$(py 260 11)"
  click "$(px 314 37)" "$(py 260 11)"
  click "$(px 19 56)" "$(py 223 11)"
  for _ in $(seq 100); do grep -q "Writing block" "$folder/Status.log" 2>/dev/null && break; sleep 0.05; done
  pid=$(xdotool getwindowpid "$window")
  kill -s "$signal" "$pid"
  wait_for_end
  log=$(tr -d '\r' <"$folder/Status.log")
  [ "$status" = 5 ] || fail "SIG$signal mid-run: exit status $status, not 5"
  # $(...) drops the empty line after the trailer.
  tail -n 2 <<<"$log" | head -n 1 | grep -q '^0: Programming interrupted during "Writing image to the EEPROM"$' ||
    fail "SIG$signal mid-run: the log does not end with the interruption: $(tail -n 3 <<<"$log")"
  [ "$(tail -n 1 <<<"$log")" = "****** END OF CURRENT UPDATE ******" ] || fail "SIG$signal mid-run: no trailer"
  said=$(grep '^veldrane-loader: ' "$folder/try.out" || true)
  grep -q '^veldrane-loader: File transfer error\. Programming terminated\. Programming interrupted during "Writing image to the EEPROM"' <<<"$said" ||
    fail "SIG$signal mid-run: the outcome was not said: $said"
  grep -q "flash does not hold" "$folder/try.out" || fail "SIG$signal mid-run: the run went on to the end"
  echo "SIG$signal mid-run: exit $status; log ends \"$(tail -n 2 <<<"$log" | head -n 1)\"; stderr: $said"
done

# Outside a run: the wizard ends as with Exit, nothing logged.
start_wizard
kill -s TERM "$(xdotool getwindowpid "$window")"
wait_for_end
[ "$status" = 0 ] || fail "SIGTERM outside a run: exit status $status, not 0"
[ -s "$folder/Status.log" ] && fail "SIGTERM outside a run: something was logged"
echo "SIGTERM outside a run: exit $status"
exit "$failed"
