#!/usr/bin/env bash
# veldrane-loader.exe under Wine, used with the keyboard where a person used to get stuck,
# at 96, 144 and 192 DPI, read back with window_probe.exe: --version answers; no printer
# port found is said, Next explains itself and Look again finds the printer once it is
# there (first without, then with the bridge library); the file page's box comes after the
# page; folders open with Right and Enter; the drive box's arrows pass a drive without a
# medium and a typed letter picks a drive; the revision on the file and program pages and
# the device set-up are in the Tab order, scroll to their last line and end at a whole line,
# the revision with a scroll bar only when it is longer than its box; the module files'
# absence is said before Program; the success box leaves the bar and the percentage at 100
# and says to switch the printer off and on.
# Screenshots in SCREENSHOTS/<dpi>/.
#   loader_ends_under_wine.sh NATIVE_SIM LOADER BRIDGE_LIBRARY PROBE SCREENSHOTS
set -Eeuo pipefail
# A step that fails outside a check says which, instead of ending the test silently.
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR
here="$(dirname "$0")"
source "$here/wine_desktop.sh"
source "$here/wine_sim_printer.sh"
sim=$(realpath "$1") loader=$(realpath "$2") bridge_library=$(realpath "$3") probe=$(realpath "$4")
shots="$5"
[ -x "$sim" ] || { echo "loader_ends_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }
source "$here/wizard_under_wine.sh"
# Room for the frame at 192 DPI.
start_wizard_test "$shots" 1920x1200
shots=$(realpath "$shots")
# Not where the bridge library is built: the program would load it from its current folder.
cd "$work"

probe_of() { wine "C:\\ENDS\\$(basename "$probe")" "$@" 2>/dev/null | tr -d '\r'; }
probe_now() { probe_of "$caption"; }
focus_id() { probe_now | awk '$1 == "focus" { print $2 }'; }
key() {
  xdotool key --clearmodifiers "$@"
  sleep 0.4
}
# The text of control ID in a probe's lines on stdin.
text_of() { grep "^control $1 " | head -1 | cut -d' ' -f8-; }
# The items of list box ID, one a line, the selected one marked with "*"; none is an
# answer too, not a failed step.
items_of() { { grep "^item $1 " || true; } | while read -r _ _ _ selected text; do [ "$selected" = 1 ] && printf '*'; echo "$text"; done; }
focus_to() {
  for _ in $(seq 10); do [ "$(focus_id)" = "$1" ] && return 0; key Tab; done
  fail "$dpi DPI: Tab never reaches control $1"
}
# expect WHAT GOT WANTED
expect() { [ "$2" = "$3" ] || fail "$dpi DPI: $1: '$2', expected '$3'"; }
# box_text CAPTION: the texts of the box called CAPTION once it shows ("" when none shows).
box_text() {
  wait_window "$1" 20 >/dev/null || return 0
  sleep 0.3
  probe_of "$1" | tr '\n' ' '
}
close_box() {
  local box
  box=$(wait_window "$1" 5) || { fail "$dpi DPI: no box '$1' to close"; return; }
  click_box_ok "$box" "$dpi"
  sleep 0.5
}

# --version answers without a window, as the Linux wizard does.
version=$(wine "$loader" --version 2>/dev/null | tr -d '\r')
[[ "$version" =~ ^veldrane-loader\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version answered '$version'"

app="$WINEPREFIX/drive_c/ENDS"
files="$app/Firmware Files"
rm -rf "$app" && mkdir -p "$files/Downloads/Printer" "$files/Other/Deep"
cp "$loader" "$probe" "$app/"
printf 'not a package\r\n' >"$files/a.vfp"
package() {
  python3 - "$1" "$2" <<'PY'
import sys
setup = "".join("Setting %d: on\r\n" % i for i in range(1, 61))
header = "<REVISION>\r\n" + sys.argv[2] + "\r\n<END REVISION>\r\n<DEVICE SETUP>\r\n" + setup + \
         "<END DEVICE SETUP>\r\n<CODE>\r\n"
with open(sys.argv[1], "wb") as f:
    f.write(header.encode() + bytes(range(256)) * 4)
PY
}
package "$files/b.vfp" $'Rev B\r\nChange 2\r\nChange 3\r\nChange 4\r\nChange 5'
# read_to_end ID WHAT NAME: Tab to text box ID, Ctrl+End; it scrolled, and shows whole
# lines; a screen reader reads it as a text named NAME.
read_to_end() {
  focus_to "$1"
  key ctrl+End
  probe_of "$caption" --accessible >"$work/p.txt"
  grep -qaP "^accessible\t$1\ttext\t$3\t" "$work/p.txt" ||
    fail "$dpi DPI: $2 is not read as a text named $3"
  read -r _ _ first count top line client < <(grep "^lines $1 " "$work/p.txt")
  ((first > 0 && first + client / line >= count)) ||
    fail "$dpi DPI: $2 did not scroll to its end (first visible line $first of $count)"
  # Whole lines: below the last one no more than the margin above the first.
  ((line > 0 && (client - top) % line <= top + 1)) ||
    fail "$dpi DPI: $2 cuts a line ($client pixels, lines of $line from $top)"
}
# scroll_bar_of ID: 1 when text box ID shows its vertical scroll bar (in the probe's p.txt).
scroll_bar_of() {
  local style
  style=$(awk -v id="$1" '$1 == "control" && $2 == id { print $4; exit }' "$work/p.txt")
  echo $(((0x$style >> 21) & 1)) # WS_VSCROLL
}
package "$files/Downloads/Printer/new.vfp" "New"
package "$files/Other/Deep/deep.vfp" "Deep"
package "$WINEPREFIX/drive_c/c-root.vfp" "C root"
# D: a CD drive without a medium; E: a drive with a package in its root.
mkdir -p "$work/e"
package "$work/e/e.vfp" "On E"
add_drive d "$work/no-medium" cdrom
add_drive e "$work/e"
describe_bridge

for dpi in 96 144 192; do
  mkdir -p "$shots/$dpi"
  shot() { import -window root "$shots/$dpi/$1.png"; }
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  # No port, no bridge library, no module files: a fresh install before the printer.
  # (A printer port of another kind only: Wine's port listing never ends on an empty key.)
  set_ports LPT1:
  rm -f "$app/$(basename "$bridge_library")" "$app"/Gen?2329.cde "$app/Status.log"
  restart_wineserver
  wine "C:\\ENDS\\veldrane-loader.exe" </dev/null >"$work/loader-$dpi.out" 2>&1 &
  loader_pid=$!
  frame=$(wait_window "$caption" 60) || { fail "$dpi DPI: no wizard window"; cat "$work/loader-$dpi.out" >&2; exit 1; }
  sleep 1
  xdotool windowfocus "$frame" 2>/dev/null || true
  sleep 0.3
  shot 1-no-port

  # --- no port: said on the page, and in words on Next.
  probe_now >"$work/p.txt"
  expect "the banner" "$(text_of 1018 <"$work/p.txt" | cut -c1-40)" "${version/veldrane-loader/VELDRANE Firmware Loader}"
  expect "the notice without a port" "$(text_of 1019 <"$work/p.txt")" \
    "No printer port was found. Connect the printer's USB cable, switch the printer on, then press Look again."
  expect "the port list" "$(items_of 1010 <"$work/p.txt")" ""
  key Return
  text=$(box_text Error)
  shot 2-next-without-port
  [[ "$text" == *" No port is selected. "*"press Look again."* ]] || fail "$dpi DPI: Next without a port says '$text'"
  close_box Error
  # --- the printer is plugged in: Look again finds it, first without the bridge library.
  set_ports LPT1: COM5:
  set_bridge_port COM5
  start_sim 5
  xdotool windowfocus "$frame" 2>/dev/null || true
  focus_to 1020
  key space
  probe_now >"$work/p.txt"
  shot 3-no-bridge-library
  expect "the list after Look again" "$(items_of 1010 <"$work/p.txt")" "*COM5:"
  expect "the notice without the bridge library" "$(text_of 1019 <"$work/p.txt")" \
    "The printer's USB bridge could not be looked for (its library is missing): check that the selected port is the printer's."
  cp "$bridge_library" "$app/"
  key space
  probe_now >"$work/p.txt"
  expect "the notice with the bridge found" "$(text_of 1019 <"$work/p.txt")" ""
  expect "the list with the bridge found" "$(items_of 1010 <"$work/p.txt")" "*COM5:"

  # --- the file page first, then the box about its bad first package.
  focus_to 1001
  key Return
  wait_window Error 20 >/dev/null || fail "$dpi DPI: no box for the bad first package"
  sleep 0.3
  probe_now >"$work/p.txt"
  shot 4-box-after-file-page
  visible() { awk -v id="$1" '$1 == "control" && $2 == id { print $5; exit }' "$work/p.txt"; }
  expect "the file list under the box" "$(visible 1007)" 1
  expect "the port list under the box" "$(visible 1010)" 0
  close_box Error

  # --- the program page: the set-up text by keyboard, the missing module files.
  xdotool windowfocus "$frame" 2>/dev/null || true
  focus_to 1007
  key Down
  read_to_end 1008 "the file page's revision" Revision
  expect "the long revision's scroll bar" "$(scroll_bar_of 1008)" 1
  shot 5-file-page-long-revision
  focus_to 1001
  key Return
  read_to_end 1012 "the program page's revision" Revision
  read_to_end 1013 "the device set-up" "Device setup"
  shot 5-program-page-no-modules
  notice=$(text_of 1017 <"$work/p.txt")
  [[ "$notice" == "The printer maker's kernel module files (Genm2329.cde, Gene2329.cde, Genw2329.cde) are not in the program folder C:\\ENDS\\."* ]] ||
    fail "$dpi DPI: the module notice says '$notice'"
  write_modules "$app"
  focus_to 1002
  key space
  focus_to 1001
  key Return
  expect "the module notice with the files" "$(probe_now | text_of 1017)" ""

  # --- a run: behind the success box the bar and the percentage show the whole run.
  focus_to 1014
  key space
  wait_window "Success" 60 >/dev/null || { shot 6-no-success; fail "$dpi DPI: no success box"; exit 1; }
  sleep 0.5
  probe_now >"$work/p.txt"
  shot 6-success-box
  expect "the percentage behind the box" "$(text_of 1016 <"$work/p.txt")" "100 %"
  expect "the bar behind the box" "$(awk '$1 == "progress" && $2 == 1015 { print $3 }' "$work/p.txt")" 100
  text=$(box_text Success)
  [[ "$text" == *"Switch the printer off and on again"* ]] || fail "$dpi DPI: the success box says '$text'"
  close_box Success
  expect "the percentage after the box" "$(probe_now | text_of 1016)" "0 %"

  # --- back on the file page: folders by keyboard.
  xdotool windowfocus "$frame" 2>/dev/null || true
  focus_to 1002
  key space
  focus_to 1006
  key Right # Firmware Files opens: its subfolders were looked for on the way
  key Down  # Downloads: holds a folder, not looked into yet
  key Return
  key Down # Printer
  expect "the packages in Downloads\\Printer" "$(probe_now | items_of 1007)" "*new.vfp"
  key Down # Other: holds a folder, not looked into yet
  key Right
  key Down # Deep
  shot 7-folders-by-keyboard
  expect "the packages in Other\\Deep" "$(probe_now | items_of 1007)" "*deep.vfp"

  # --- the drive box: Down past D: without a medium to E:, then letters.
  focus_to 1003
  key Down
  text=$(box_text Error)
  [[ "$text" == *" The selected drive is unavailable. "* ]] || fail "$dpi DPI: D: without a medium says '$text'"
  close_box Error
  xdotool windowfocus "$frame" 2>/dev/null || true
  focus_to 1003
  key Down
  expect "the packages on E: after Down" "$(probe_now | items_of 1007)" "*e.vfp"
  key c
  expect "the packages on C: after typing c" "$(probe_now | items_of 1007)" "*c-root.vfp"
  key e
  shot 8-drive-by-letter
  probe_now >"$work/p.txt"
  expect "the packages on E: after typing e" "$(items_of 1007 <"$work/p.txt")" "*e.vfp"
  expect "the short revision's scroll bar" "$(scroll_bar_of 1008)" 0

  # (Wine's combo box takes Alt+F4 for its list's F4: the frame's button has the focus.)
  focus_to 1001
  key alt+F4
  await_wizard_end "$dpi DPI: Alt+F4"
  stop_sims
done
echo "screenshots in $shots"
exit "$failed"
