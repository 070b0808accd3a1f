#!/usr/bin/env bash
# veldrane-loader.exe under Wine meets a printer that fails at each point a run can fail
# (the port missing, before and after the bit-rate switch, during erase and write), at 96
# DPI and two of them at 144: the error box's text, read back as the accessibility layer
# reads it, says the engine's reason, what it means, what the run left the printer with
# and where the log is. Screenshots of every box in SCREENSHOTS/<dpi>/.
#   loader_failures_under_wine.sh NATIVE_SIM LOADER BRIDGE_LIBRARY PROBE SCREENSHOTS
set -euo pipefail
here="$(dirname "$0")"
source "$here/wine_desktop.sh"
source "$here/wine_sim_printer.sh"
sim="$1" loader="$2" bridge_library="$3" probe="$4" shots="$5"
[ -x "$sim" ] || { echo "loader_failures_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }
source "$here/wizard_under_wine.sh"
start_wizard_test "$shots"

probe_now() { wine "C:\\FAILS\\$(basename "$probe")" "$1" 2>/dev/null | tr -d '\r'; }
key() {
  xdotool key --clearmodifiers "$@"
  sleep 0.4
}
focus_id() { probe_now "$caption" | awk '$1 == "focus" { print $2 }'; }
focus_to() {
  for _ in $(seq 8); do [ "$(focus_id)" = "$1" ] && return 0; key Tab; done
  fail "$dpi DPI, $name: Tab never reaches control $1"
}

use_bridge COM5 COM3: COM5:

app="$WINEPREFIX/drive_c/FAILS"
rm -rf "$app" && mkdir -p "$app/Firmware Files"
cp "$loader" "$bridge_library" "$probe" "$app/"
write_modules "$app"
python3 - "$app/Firmware Files/fails.vfp" <<'PY'
import sys
header = (b"<REVISION>\r\nDemo 2.0\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nHead: A\r\n"
          b"<END DEVICE SETUP>\r\n<CODE>\r\n")
open(sys.argv[1], "wb").write(header + bytes(i * 13 % 251 for i in range(4096)))
PY

kept="Nothing was erased: the printer's firmware is as it was."
gone="The printer has no working firmware now: switch it off and on, then program it again, with the same package, before using it."
fault="The printer reported a fault while it was being programmed. Try again; if it happens again, the printer needs service."
log='The log of this run is C:\FAILS\Status.log: keep it when you ask for help.'
# name|sim fault ("-" for no printer on COM5)|the paragraphs after string 160, one a line
cases=(
  "before-the-port-opens|-|Can't open COM5:
The port COM5: is not there.
$kept"
  "before-the-bit-rate-switch|silence@bitrate|No acknowledge from target
The printer did not answer: it is switched off, or connected to another port. Switch it on, check the port and the cable, and try again.
$kept"
  "after-the-bit-rate-switch|silence@devices|Incomprehensible reply from target
The printer stopped answering during the run: the cable or its USB bridge may have been unplugged. Check the connection and try again.
Nothing was erased, but the printer still listens at another bit rate: switch it off and on before the next run. Its firmware is as it was."
  "during-erase|error@erase,at=2,code=51|Error, kernel says: ERASE_ERROR
$fault
$gone"
  "during-write|error@write,at=3,code=53|Error, kernel says: WRITE_ERROR
$fault
$gone"
)

# Every point at 96 DPI; at 144 the layout alone is new, so two boxes of either kind.
for dpi in 96 144; do
  mkdir -p "$shots/$dpi"
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  for entry in "${cases[@]}"; do
    name=${entry%%|*} rest=${entry#*|}
    [ "$dpi" = 96 ] || [ "$name" = before-the-port-opens ] || [ "$name" = during-erase ] || continue
    fault=${rest%%|*} paragraphs=${rest#*|}
    restart_wineserver
    rm -f "$WINEPREFIX/dosdevices/com5"
    if [ "$fault" != - ]; then start_sim 5 --fault "$fault"; fi
    wine "C:\\FAILS\\veldrane-loader.exe" </dev/null >"$work/loader.out" 2>&1 &
    loader_pid=$!
    frame=$(wait_window "$caption" 60) || { fail "$dpi DPI, $name: no wizard window"; exit 1; }
    sleep 1
    xdotool windowfocus "$frame" 2>/dev/null || true
    sleep 0.3
    key Return           # Next, to the file page
    focus_to 1001
    key Return           # Next, to the program page
    sleep 0.5
    key space            # Program
    box=$(wait_window "Error" 60) || { import -window root "$shots/$dpi/$name-no-box.png"; fail "$dpi DPI, $name: no error box"; exit 1; }
    sleep 0.5
    import -window root "$shots/$dpi/$name.png"
    probe_now Error >"$work/box.txt"
    {
      echo "File transfer error."
      echo
      echo "Programming terminated."
      while IFS= read -r paragraph; do echo; echo "$paragraph"; done <<<"$paragraphs"
      echo
      echo "$log"
    } >"$work/expected.txt"
    # The box's text, with the diagnosis under "Can't open" (its wording is the port's own).
    python3 - "$work/box.txt" "$work/expected.txt" "$dpi DPI, $name" <<'PY' || failed=1
import re, sys
box = open(sys.argv[1], encoding="utf-8").read()
expected, where = open(sys.argv[2], encoding="utf-8").read().rstrip("\n"), sys.argv[3]
# "control ID CLASS STYLE VISIBLE WIDTH HEIGHT TEXT"; the text runs on to the next control.
m = re.search(r"^control \S+ Static \S+ 1 \S+ \S+ (File transfer error\..*?)(?=\ncontrol |\Z)",
              box, re.S | re.M)
if not m:
    sys.exit(f"FAIL: {where}: no box text in\n{box}")
# Under "Can't open" the port's own diagnosis follows; its wording is the system's.
shown = [p.split("\n")[0] if p.startswith("Can't open") else p
         for p in m.group(1).rstrip("\n").split("\n\n")]
if shown != expected.split("\n\n"):
    sys.exit(f"FAIL: {where}: the box says\n" + m.group(1) + "\n-- expected --\n" + expected)
print(f"{where}: box as expected")
PY
    click_box_ok "$box" "$dpi"
    sleep 0.5
    xdotool windowfocus "$frame" 2>/dev/null || true
    key alt+F4
    await_wizard_end "$dpi DPI, $name: Alt+F4"
    stop_sims
  done
done
echo "screenshots in $shots"
exit "$failed"
