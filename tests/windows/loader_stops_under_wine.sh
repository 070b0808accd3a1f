#!/usr/bin/env bash
# veldrane-loader.exe under Wine: the box of a package that cannot be used names the file
# and why (read back as the accessibility layer reads it, screenshots at 96 and 144 DPI);
# during a run the session's end is refused with a reason, and when it is forced the run
# stops at its next frame and Status.log has the interruption's line and the trailer by
# the time the wizard has answered, before the process would go; the wizard then ends
# with status 5. Screenshots in SCREENSHOTS/.
#   loader_stops_under_wine.sh NATIVE_SIM LOADER BRIDGE_LIBRARY WINDOW_PROBE SESSION_PROBE SCREENSHOTS
set -euo pipefail
here="$(dirname "$0")"
source "$here/wine_desktop.sh"
source "$here/wine_sim_printer.sh"
sim="$1" loader="$2" bridge_library="$3" probe="$4" session_probe="$5" shots="$6"
[ -x "$sim" ] || { echo "loader_stops_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }
source "$here/wizard_under_wine.sh"
start_wizard_test "$shots"

# stop_loader: ends the program this script started and waits for it.
stop_loader() {
  [ -z "$loader_pid" ] || { kill "$loader_pid" 2>/dev/null || true; wait "$loader_pid" 2>/dev/null || true; }
  loader_pid=
}

use_bridge COM5 COM3: COM5: LPT1:

# make_folder NAME: a program folder on C: with the programs and the module files.
make_folder() {
  app="$WINEPREFIX/drive_c/$1"
  rm -rf "$app" && mkdir -p "$app/Firmware Files"
  cp "$loader" "$bridge_library" "$probe" "$session_probe" "$app/"
  write_modules "$app"
}

# --- The refused package's box, at 96 and 144 DPI ---------------------------------------
make_folder REFUSED
printf '<REVISION>\r\nno device setup, no code\r\n<END REVISION>\r\n' >"$app/Firmware Files/damaged.vfp"
want='damaged.vfp: not a firmware package: its tags <DEVICE SETUP>, <CODE> are missing.'
for dpi in 96 144; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  restart_wineserver
  wine "C:\\REFUSED\\veldrane-loader.exe" </dev/null >"$work/refused-$dpi.out" 2>&1 &
  loader_pid=$!
  frame=$(wait_window "$caption" 60) || { fail "$dpi DPI: no wizard window"; exit 1; }
  sleep 1
  click_next "$frame"
  box=$(wait_window "Error" 30) || { fail "$dpi DPI: no box for the damaged package"; stop_loader; continue; }
  sleep 0.5
  import -window root "$shots/unusable-box-$dpi.png"
  wine "C:\\REFUSED\\$(basename "$probe")" Error 2>/dev/null | tr -d '\r' >"$work/box-$dpi.txt" || true
  grep -qF 'The selected file is unusable.' "$work/box-$dpi.txt" &&
    grep -qF 'Please select another file.' "$work/box-$dpi.txt" &&
    grep -qF "$want" "$work/box-$dpi.txt" ||
    { fail "$dpi DPI: the box does not name the reason:"; cat "$work/box-$dpi.txt" >&2; }
  echo "$dpi DPI box: $(grep -A4 'unusable' "$work/box-$dpi.txt" | sed 's/^control [^ ]* [^ ]* [^ ]* [^ ]* [^ ]* [^ ]* //' | tr '\n' '|')"
  click_box_ok "$box" "$dpi"
  stop_loader
done
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
restart_wineserver

# --- The session's end during a run ---------------------------------------------------
make_folder SESSION
python3 - "$app/Firmware Files/session.vfp" <<'PY'
import random, sys
header = ("<REVISION>\r\nSession test 1.0\r\n<END REVISION>\r\n"
          "<DEVICE SETUP>\r\nPrint head: test\r\n<END DEVICE SETUP>\r\n<CODE>\r\n")
rng = random.Random(17)
with open(sys.argv[1], "wb") as f:
    f.write(header.encode("ascii") + bytes(rng.randrange(256) for _ in range(49152)))
PY
start_sim 5 --paced --dump "$work/session.flash.bin"
wine "C:\\SESSION\\veldrane-loader.exe" </dev/null >"$work/session.out" 2>&1 &
loader_pid=$!
frame=$(wait_window "$caption" 60) || { fail "no wizard window"; exit 1; }
sleep 1
click_next "$frame"
sleep 1.5
click_next "$frame"
sleep 1
click_program "$frame"
for _ in $(seq 200); do grep -q "Writing block" "$app/Status.log" 2>/dev/null && break; sleep 0.05; done
grep -q "Writing block" "$app/Status.log" 2>/dev/null || fail "the run did not reach the write phase"
query=$(wine "C:\\SESSION\\$(basename "$session_probe")" "$caption" 2>/dev/null | tr -d '\r')
echo "session end asked during the run: $(tr '\n' ' ' <<<"$query")"
grep -q '^refused [1-9]' <<<"$query" || fail "the session's end was not refused during the run"
reason=$(sed -n 's/^reason //p' <<<"$query")
[ "$reason" = none ] && echo "note: this system keeps no shutdown-block reason"
[ "$reason" = none ] || [ "$reason" = "The printer is being programmed. Ending the session now can leave it without working firmware." ] ||
  fail "the reason given is \"$reason\""
sleep 0.5
grep -q 'END OF CURRENT UPDATE' "$app/Status.log" && fail "the refused session's end ended the run"
forced=$(wine "C:\\SESSION\\$(basename "$session_probe")" "$caption" --force 2>/dev/null | tr -d '\r')
# What the log holds the moment the wizard has answered: the process could go now.
log=$(tr -d '\r' <"$app/Status.log")
echo "session end forced: $(tr '\n' ' ' <<<"$forced")"
tail -n 2 <<<"$log" | head -n 1 | grep -q '^0: Programming interrupted during "Writing image to the EEPROM"$' ||
  fail "the log does not end with the interruption once the wizard answered: $(tail -n 3 <<<"$log")"
[ "$(tail -n 1 <<<"$log")" = "****** END OF CURRENT UPDATE ******" ] || fail "no trailer once the wizard answered"
status=0
for _ in $(seq 100); do ended "$loader_pid" && break; sleep 0.1; done
wait "$loader_pid" || status=$?
loader_pid=
[ "$status" = 5 ] || fail "the wizard ended with $status, not 5"
echo "wizard ended with $status; log ends \"$(tail -n 2 <<<"$log" | head -n 1)\"; said: $(cat "$work/session.out")"
stop_sims
exit "$failed"
