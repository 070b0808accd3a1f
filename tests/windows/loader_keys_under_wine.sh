#!/usr/bin/env bash
# veldrane-loader.exe under Wine used with the keyboard only, at 96 and at 144 DPI: the
# focus at the start and after each key (read with window_probe.exe, as the system's
# accessibility layer reads it), Tab and Shift+Tab through every control, Enter and
# Escape inside a page doing nothing, Space on Program running, Alt+F4 refused during the
# run; a package whose texts hold "&" and UTF-8 shown as written; the frame centred and
# the buttons scaled. Screenshots of every page and box in SCREENSHOTS/<dpi>/.
#   loader_keys_under_wine.sh NATIVE_SIM LOADER BRIDGE_LIBRARY PROBE SCREENSHOTS
set -euo pipefail
here="$(dirname "$0")"
source "$here/wine_desktop.sh"
source "$here/wine_sim_printer.sh"
sim="$1" loader="$2" bridge_library="$3" probe="$4" shots="$5"
[ -x "$sim" ] || { echo "loader_keys_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }
source "$here/wizard_under_wine.sh"
start_wizard_test "$shots"

revision='Rev A&B 2.0 (R&D) Größe'
probe_now() { wine "C:\\KEYS\\$(basename "$probe")" "$caption" 2>/dev/null | tr -d '\r'; }
focus_id() { probe_now | awk '$1 == "focus" { print $2 }'; }
key() {
  xdotool key --clearmodifiers "$@"
  sleep 0.4
}
# True when control ID is on a visible page.
shown() { probe_now | awk -v id="$1" '$1 == "control" && $2 == id && $5 == 1 { f = 1 } END { exit !f }'; }
# Tabs until control ID has the focus (a round has at most eight stops).
focus_to() {
  for _ in $(seq 8); do [ "$(focus_id)" = "$1" ] && return 0; key Tab; done
  fail "$dpi DPI: Tab never reaches control $1"
}
# expect_focus WHAT ID: the focus is on control ID after WHAT.
expect_focus() {
  local got
  got=$(focus_id)
  [ "$got" = "$2" ] || fail "$dpi DPI: after $1 the focus is on ${got:-nothing}, expected $2"
}

use_bridge COM5 COM3: COM5: LPT1:

app="$WINEPREFIX/drive_c/KEYS"
rm -rf "$app" && mkdir -p "$app/Firmware Files"
cp "$loader" "$bridge_library" "$probe" "$app/"
write_modules "$app"
# 48 KiB on a paced line: a run of a few seconds, long enough for keys during it.
python3 - "$app/Firmware Files/keys.vfp" "$revision" <<'PY'
import random, sys
header = ("<REVISION>\r\n" + sys.argv[2] + "\r\n<END REVISION>\r\n"
          "<DEVICE SETUP>\r\nDruckkopf: größer & schneller\r\n<END DEVICE SETUP>\r\n<CODE>\r\n")
rng = random.Random(17)
with open(sys.argv[1], "wb") as f:
    f.write(header.encode("utf-8") + bytes(rng.randrange(256) for _ in range(49152)))
PY

for dpi in 96 144; do
  mkdir -p "$shots/$dpi"
  shot() { import -window root "$shots/$dpi/$1.png"; }
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  restart_wineserver
  start_sim 5 --paced
  wine "C:\\KEYS\\veldrane-loader.exe" </dev/null >"$work/loader-$dpi.out" 2>&1 &
  loader_pid=$!
  frame=$(wait_window "$caption" 60) || { fail "$dpi DPI: no wizard window"; exit 1; }
  sleep 1
  xdotool windowfocus "$frame" 2>/dev/null || true
  sleep 0.3
  shot 1-port-page
  probe_now >"$work/start-$dpi.txt"

  # Where the frame opens and how large its buttons are at this DPI.
  read -r _ wl wt wr wb < <(grep '^work ' "$work/start-$dpi.txt")
  read -r _ fl ft fr fb < <(grep '^frame ' "$work/start-$dpi.txt")
  off_x=$(((fl + fr) / 2 - (wl + wr) / 2)) off_y=$(((ft + fb) / 2 - (wt + wb) / 2))
  [ "${off_x#-}" -le 2 ] && [ "${off_y#-}" -le 2 ] ||
    fail "$dpi DPI: the frame is not centred (off by $off_x, $off_y)"
  read -r w h < <(awk '$1 == "control" && $2 == 1001 { print $6, $7 }' "$work/start-$dpi.txt")
  # 75 x 23 at 96 DPI, rounded as MulDiv rounds.
  want_w=$(((75 * dpi + 48) / 96)) want_h=$(((23 * dpi + 48) / 96))
  [ "$w" = "$want_w" ] && [ "$h" = "$want_h" ] ||
    fail "$dpi DPI: Next is $w x $h pixels, expected $want_w x $want_h"
  # The owner-drawn buttons keep their captions: what a screen reader reads.
  for pair in 1000:Exit 1001:Next 1002:Back 1014:Program; do
    awk -v id="${pair%%:*}" -v text="${pair#*:}" '$1 == "control" && $2 == id && $8 == text { f = 1 } END { exit !f }' \
      "$work/start-$dpi.txt" || fail "$dpi DPI: button ${pair%%:*} has not the caption ${pair#*:}"
  done

  # --- port page: opens on Next; Tab and Shift+Tab; Enter and Escape in the list.
  expect_focus "the start" 1001
  key Tab
  expect_focus "Tab from Next" 1000
  shot 2-focus-on-exit
  key Tab
  expect_focus "Tab from Exit" 1010
  key shift+Tab
  expect_focus "Shift+Tab from the port list" 1000
  key Tab
  for k in Escape Return; do
    key "$k"
    ended "$loader_pid" && { fail "$dpi DPI: $k in the port list ended the program"; exit 1; }
    expect_focus "$k in the port list" 1010
    shown 1010 || fail "$dpi DPI: $k in the port list left the port page"
  done
  shot 3-port-list-after-keys
  # Enter on the frame's buttons acts as their default button, Next.
  key shift+Tab
  key Return
  shown 1007 || fail "$dpi DPI: Enter on Exit did not move to the file page"
  shot 4-file-page
  # --- file page: Tab goes round drive, folders, files, revision, Back, Next, Exit;
  # Shift+Tab back.
  order=""
  for _ in 1 2 3 4 5 6 7; do key Tab; order="$order $(focus_id)"; done
  cycle=" 1003 1006 1007 1008 1002 1001 1000"
  [[ "$cycle$cycle" == *"$order"* ]] || fail "$dpi DPI: Tab order on the file page:$order (a round of$cycle)"
  back=""
  for _ in 1 2 3 4 5 6 7; do key shift+Tab; back="$(focus_id) $back"; done
  [[ "$cycle$cycle" == *" ${back% }"* ]] || fail "$dpi DPI: Shift+Tab order on the file page: $back"
  # (The revision box posts Escape to its page as a close request.)
  for id in 1007 1008; do
    focus_to "$id"
    for k in Escape Return; do
      key "$k"
      ended "$loader_pid" && { fail "$dpi DPI: $k in control $id ended the program"; exit 1; }
      shown 1007 || fail "$dpi DPI: $k in control $id left the file page"
    done
  done
  shot 5-file-page-after-keys
  focus_to 1001
  key Return
  # --- program page: Next is disabled, the focus is on Program.
  expect_focus "Next to the program page" 1014
  sleep 0.5
  shot 6-program-page
  probe_now >"$work/program-$dpi.txt"
  shown_text=$(grep '^control 1012 ' "$work/program-$dpi.txt" | cut -d' ' -f8-)
  [ "$shown_text" = "$revision" ] || fail "$dpi DPI: the revision shows as '$shown_text', written '$revision'"
  # A text box shows "&" as written; a static text only with SS_NOPREFIX.
  kind=$(awk '$1 == "control" && $2 == 1012 { print $3 }' "$work/program-$dpi.txt")
  [ "$kind" = Edit ] || fail "$dpi DPI: the revision is a $kind, not a text box"
  # --- Space on Program runs; Alt+F4 during the run is refused.
  key space
  wait_window "Updating Firmware..." 20 >/dev/null || fail "$dpi DPI: Space on Program did not start a run"
  sleep 0.5
  shot 7-notice
  xdotool key --clearmodifiers alt+F4
  sleep 0.5
  ended "$loader_pid" && { fail "$dpi DPI: Alt+F4 during the run ended the program"; exit 1; }
  box=$(wait_window "Success" 120) || { shot 8-no-success; fail "$dpi DPI: no success box"; exit 1; }
  sleep 0.5
  shot 8-success-box
  click_box_ok "$box" "$dpi"
  sleep 0.5
  expect_focus "the run" 1014
  shot 9-after-run
  # Out of a run Alt+F4 closes the wizard.
  xdotool windowfocus "$frame" 2>/dev/null || true
  key alt+F4
  await_wizard_end "$dpi DPI: Alt+F4"
  stop_sims
done
echo "screenshots in $shots"
exit "$failed"
