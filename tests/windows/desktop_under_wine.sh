#!/usr/bin/env bash
# veldrane-loader.exe under Wine as a desktop starts it and a screen reader reads it:
# started with a package, as the .vfp type's "open" does, at 96, 144 and 192 DPI. On each
# page window_probe.exe reads every control's role and name through the system's
# accessibility layer and its window text; the file page must open in the package's
# folder with the package checked (its revision shown). Started with a package that
# cannot be read: the page's box. Screenshots in SCREENSHOTS/<dpi>/.
#   desktop_under_wine.sh LOADER BRIDGE_LIBRARY PROBE SCREENSHOTS
set -euo pipefail
here="$(dirname "$0")"
source "$here/wine_desktop.sh"
loader="$1" bridge_library="$2" probe="$3" shots="$4"
source "$here/wizard_under_wine.sh"
# Room for the frame at 192 DPI.
start_wizard_test "$shots" 1920x1200

probe_now() { wine "C:\\DESKTOP\\$(basename "$probe")" "$caption" --accessible 2>/dev/null | tr -d '\r'; }
# The window text of control ID, and its accessible role and name.
text_of() { sed -n "s/^control $2 [^ ]* [^ ]* [^ ]* [^ ]* [^ ]* //p" "$1" | head -1; }
# The name oleacc gives control ID, and the label before it, as "NAME|LABEL".
accessible_of() { awk -F'\t' -v id="$2" '$1 == "accessible" && $2 == id { print $4 "|" $5; exit }' "$1"; }
# expect_accessible PROBE_OUTPUT ID NAME LABEL
expect_accessible() {
  local got
  got=$(accessible_of "$1" "$2")
  [ "$got" = "$3|$4" ] || fail "$dpi DPI: control $2 reads as name|label '$got', expected '$3|$4'"
}
probe_plain() { wine "C:\\DESKTOP\\$(basename "$probe")" "$caption" 2>/dev/null | tr -d '\r'; }
# The items of list box ID in a probe's lines on stdin, the selected one marked with "*".
items_of() { grep "^item $1 " | while read -r _ _ _ selected text; do [ "$selected" = 1 ] && printf '*'; echo "$text"; done; }
# expect_tree PROBE_OUTPUT "NAME EXPANDED|...": the folders Downloads, Printer and Older on
# screen in the tree, in that order, open (1) or not (0).
expect_tree() {
  local got
  got=$(awk '$1 == "treeitem" && $2 == 1006 && $6 ~ /^(Downloads|Printer|Older)$/ { print $6 " " $5 }' "$1" | paste -sd'|')
  [ "$got" = "$2" ] || fail "$dpi DPI: the tree shows '$got', expected '$2'"
}
# double_click_folder FRAME PROBE_OUTPUT NAME: a mouse double-click on tree item NAME where
# the probe read it, the system's screen mapped to the X display through the frame.
double_click_folder() {
  local left top x y
  read -r _ left top _ < <(grep '^frame ' "$2")
  read -r _ _ x y _ < <(awk -v name="$3" '$1 == "treeitem" && $2 == 1006 && $6 == name' "$2") ||
    { fail "$dpi DPI: no tree item '$3' on screen: $(grep '^treeitem' "$2" | paste -sd'|')"; return; }
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((x - left + X)) $((y - top + Y)) click --repeat 2 --delay 120 1
}
# Ends the wizard with Exit, or by force when it does not go.
end_wizard() {
  click_exit "$1"
  await_wizard_end "$dpi DPI: Exit"
}

# The bridge and its port: Next leaves the port page.
use_bridge COM5 COM5:

app="$WINEPREFIX/drive_c/DESKTOP"
rm -rf "$app" && mkdir -p "$app/Firmware Files"
cp "$loader" "$bridge_library" "$probe" "$app/"
# A package in the program's folder comes first there; the one opened is elsewhere, after
# a damaged one in its own folder, which must not be checked.
package() {
  printf '<REVISION>\r\n%s\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nsetup\r\n<END DEVICE SETUP>\r\n<CODE>\r\nZZZZ' "$2" >"$1"
}
package "$app/Firmware Files/first.vfp" "Program folder's package"
downloads="$WINEPREFIX/drive_c/users/Public/Downloads"
mkdir -p "$downloads"
package "$downloads/Opened.vfp" "Opened from the desktop 2.1"
printf 'not a package\r\n' >"$downloads/A damaged.vfp"
# An installed program's folder, with none in its Firmware Files; the person's own
# packages in their Downloads folder.
installed="$WINEPREFIX/drive_c/Program Files/VELDRANE Installed"
rm -rf "$installed" && mkdir -p "$installed/Firmware Files"
cp "$loader" "$bridge_library" "$installed/"
# The person moved their Downloads folder (as Explorer's Location tab does) to C:\Downloads:
# the wizard must follow the system's known folder, not a fixed place in the profile.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
downloads_id='{374DE290-123F-4565-9164-39C4925E467B}'
wine reg add "$shell_folders" /v "$downloads_id" /t REG_EXPAND_SZ /d 'C:\Downloads' /f >/dev/null 2>&1
my_downloads="$WINEPREFIX/drive_c/Downloads"
rm -rf "$my_downloads" && mkdir -p "$my_downloads/Printer/Older"
more_cleanup() {
  wine reg add "$shell_folders" /v "$downloads_id" /t REG_EXPAND_SZ /d '%USERPROFILE%\Downloads' /f >/dev/null 2>&1
  rm -rf "$my_downloads" "$installed"
}
package "$my_downloads/Mine.vfp" "Downloaded 3.0"
package "$my_downloads/Printer/printer.vfp" "In Printer"
package "$my_downloads/Printer/Older/old.vfp" "Older"

for dpi in 96 144 192; do
  mkdir -p "$shots/$dpi"
  shot() { import -window root "$shots/$dpi/$1.png"; }
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  restart_wineserver
  wine "C:\\DESKTOP\\veldrane-loader.exe" 'C:\users\Public\Downloads\Opened.vfp' </dev/null >"$work/loader-$dpi.out" 2>&1 &
  loader_pid=$!
  frame=$(wait_window "$caption" 60) || { fail "$dpi DPI: no wizard window"; exit 1; }
  sleep 1
  shot 1-port-page
  probe_now >"$work/port-$dpi.txt"
  # Wine's oleacc takes the window text as the name (an edit's label too); Windows' takes
  # the label before a list, tree or drive box, which the probe reads beside it.
  expect_accessible "$work/port-$dpi.txt" 1010 "" "Ports"
  expect_accessible "$work/port-$dpi.txt" 1011 "Printer" "Printer"
  click_next "$frame"
  sleep 1.5
  shot 2-file-page-opened-package
  probe_now >"$work/file-$dpi.txt"
  expect_accessible "$work/file-$dpi.txt" 1003 "C:" "Drive"
  expect_accessible "$work/file-$dpi.txt" 1006 "" "Folders"
  expect_accessible "$work/file-$dpi.txt" 1007 "" "Files"
  # The list inside the drive box reads as the drive too.
  [ "$(grep -c '^control 1003 .* C:$' "$work/file-$dpi.txt")" = 2 ] ||
    fail "$dpi DPI: the drive box reads as: $(grep '^control 1003 ' "$work/file-$dpi.txt")"
  [ "$(text_of "$work/file-$dpi.txt" 1008)" = "Opened from the desktop 2.1" ] ||
    fail "$dpi DPI: the file page shows '$(text_of "$work/file-$dpi.txt" 1008)', not the opened package"
  click_next "$frame"
  sleep 1
  shot 3-program-page
  probe_now >"$work/program-$dpi.txt"
  expect_accessible "$work/program-$dpi.txt" 1013 "Device setup" "Device setup"
  expect_accessible "$work/program-$dpi.txt" 1015 "" "Progress"
  end_wizard "$frame"
  # --- Installed: an empty Firmware Files, the person's package in their Downloads.
  restart_wineserver
  wine "C:\\Program Files\\VELDRANE Installed\\veldrane-loader.exe" </dev/null >"$work/installed-$dpi.out" 2>&1 &
  loader_pid=$!
  frame=$(wait_window "$caption" 60) || { fail "$dpi DPI: no installed wizard window"; exit 1; }
  sleep 1
  click_next "$frame"
  sleep 1.5
  shot 4-file-page-in-downloads
  probe_plain >"$work/installed-$dpi.txt"
  [ "$(items_of 1007 <"$work/installed-$dpi.txt")|$(text_of "$work/installed-$dpi.txt" 1008)" = "*Mine.vfp|Downloaded 3.0" ] ||
    fail "$dpi DPI: the installed wizard's file page lists '$(items_of 1007 <"$work/installed-$dpi.txt" | tr '\n' ' ')'" \
      "showing '$(text_of "$work/installed-$dpi.txt" 1008)', not the package in Downloads"
  # Real double-clicks: on Downloads, whose folders the walk looked for (it opens), then
  # on Printer in it, whose folder Older was not looked into yet.
  double_click_folder "$frame" "$work/installed-$dpi.txt" Downloads
  sleep 1
  probe_plain >"$work/downloads-$dpi.txt"
  double_click_folder "$frame" "$work/downloads-$dpi.txt" Printer
  sleep 1
  shot 5-folder-double-clicked
  probe_plain >"$work/opened-$dpi.txt"
  expect_tree "$work/opened-$dpi.txt" "Downloads 1|Printer 1|Older 0"
  [ "$(items_of 1007 <"$work/opened-$dpi.txt")" = "*printer.vfp" ] ||
    fail "$dpi DPI: after the double-click on Printer the files are '$(items_of 1007 <"$work/opened-$dpi.txt" | tr '\n' ' ')'"
  echo "$dpi DPI, installed: the file page opens on $(items_of 1007 <"$work/installed-$dpi.txt" | paste -sd' ')" \
    "('$(text_of "$work/installed-$dpi.txt" 1008)'); after the double-clicks the tree shows" \
    "$(awk '$1 == "treeitem" && $6 ~ /^(Downloads|Printer|Older)$/ { print $6 "(" ($5 ? "open" : "closed") ")" }' "$work/opened-$dpi.txt" | paste -sd' ')" \
    "and the files $(items_of 1007 <"$work/opened-$dpi.txt" | paste -sd' ')"
  end_wizard "$frame"
done
echo "file page at 96 DPI, as window_probe.exe reads it (id, role, name, label):"
grep -aP '^accessible\t(1003|1006|1007|1008)\t' "$work/file-96.txt"

# A package that cannot be read, opened the same way: the page's own box, on the page.
dpi=96
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
restart_wineserver
wine "C:\\DESKTOP\\veldrane-loader.exe" 'C:\users\Public\Downloads\A damaged.vfp' </dev/null >"$work/loader-bad.out" 2>&1 &
loader_pid=$!
frame=$(wait_window "$caption" 60) || { fail "no wizard window for the damaged package"; exit 1; }
sleep 1
click_next "$frame"
box=$(wait_window "Error" 10) || { shot 4-no-box; fail "no box for the damaged package"; }
if [ -n "${box:-}" ]; then
  sleep 0.3
  shot 4-damaged-package-box
  wine "C:\\DESKTOP\\$(basename "$probe")" Error 2>/dev/null | tr -d '\r' >"$work/box.txt" || true
  grep -qF 'The selected file is unusable.' "$work/box.txt" || fail "the box says: $(grep '^control' "$work/box.txt")"
  click_box_ok "$box"
  sleep 0.5
fi
end_wizard "$frame"
exit "$failed"
