#!/usr/bin/env bash
# The Windows release under Wine: makes the .msi and .zip, installs an older .msi and
# then this one silently (one product must remain, the newer), checks the installed
# program folder, the Start-menu shortcut, the Apps & features entry and the PATH entry,
# runs the installed veldrane-flash.exe and opens the installed wizard on its own X
# server (screenshot in SCREENSHOTS), and again by opening a package (the .vfp type), then uninstalls silently and checks that nothing
# of ours is left.
#   installer_under_wine.sh MAKE_RELEASE LOADER FLASH ICON VERSION PACKAGE SCREENSHOTS GERMAN_MODULE [RELEASE_DIR]
# RELEASE_DIR: a folder with this version's finished .msi and .zip (scripts/release.sh's,
# signed) to check in place of the ones made here from LOADER and FLASH.
set -euo pipefail
source "$(dirname "$0")/wine_desktop.sh"
make_release="$1" loader="$2" flash="$3" ico="$4" version="$5" package="$6" shots="$7" german="$8"
release_dir="${9:-}"
# winemenubuilder would copy the shortcut into the Linux desktop's menus.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
: "${WINEPREFIX:?the wine fixture sets WINEPREFIX}"

work=$(mktemp -d)
rm -rf "$shots" && mkdir -p "$shots"
loader_pid=
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

finish() {
  [ -z "$loader_pid" ] || kill "$loader_pid" 2>/dev/null || true
  close_desktop
  rm -rf "$work"
}
trap finish EXIT

# --- The packages --------------------------------------------------------------------
older=0.9.0
bash "$make_release" "$loader" "$flash" "$ico" "$older" "$work/older" "$german" >/dev/null
bash "$make_release" "$loader" "$flash" "$ico" "$version" "$work/newer" "$german"
msi="$work/newer/veldrane-loader-$version-x64.msi"
zip="$work/newer/veldrane-loader-$version-x64.zip"
if [ -n "$release_dir" ]; then
  msi="$release_dir/veldrane-loader-$version-x64.msi"
  zip="$release_dir/veldrane-loader-$version-x64.zip"
fi

layout="VELDRANE Loader/
VELDRANE Loader/Examples/
VELDRANE Loader/Examples/demo.vfp
VELDRANE Loader/Firmware Files/
VELDRANE Loader/Resources/
VELDRANE Loader/Trusted Keys/
VELDRANE Loader/veldrane-flash.exe
VELDRANE Loader/veldrane-loader.exe
VELDRANE Loader/veldrane-loaderDEU.dll"
zipped=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
[ "$zipped" = "$layout" ] || fail "the .zip holds:
$zipped"

# Both programs carry the version in their VERSIONINFO.
for exe in "$loader" "$flash"; do
  python3 - "$exe" "$version" <<'EOF' || fail "$(basename "$exe") has no VERSIONINFO with $version"
import sys
data, version = open(sys.argv[1], "rb").read(), sys.argv[2]
for key in ("FileVersion", "ProductVersion"):
    needle = key.encode("utf-16-le") + b"\0\0"
    at = data.find(needle)
    if at < 0: sys.exit(1)
    at += len(needle)
    at += at % 4  # the value starts on a 32-bit boundary
    if not data[at:].startswith(version.encode("utf-16-le") + b"\0\0"): sys.exit(1)
EOF
done

# --- Wine ----------------------------------------------------------------------------
open_desktop

folder="$WINEPREFIX/drive_c/Program Files/VELDRANE Loader"
# Windows puts a per-machine shortcut into all users' Programs; Wine into the user's.
shortcuts=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/VELDRANE Loader.lnk"
           "$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/VELDRANE Loader.lnk")
shortcuts_present() { local n=0 s; for s in "${shortcuts[@]}"; do [ -f "$s" ] && n=$((n + 1)); done; echo "$n"; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'

msiexec() {
  local started=$SECONDS
  timeout 120 wine msiexec "$1" "$(winepath -w "$2")" /qn </dev/null >/dev/null 2>&1 || fail "msiexec $1 $(basename "$2") failed"
  echo "msiexec $1 $(basename "$2"): $((SECONDS - started)) s"
}
# Our Apps & features entries, one line each: "DisplayVersion|Publisher|UninstallString".
products() {
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { if (ours) print v "|" p "|" u; ours = 0; v = p = u = ""; next }
    $1 == "DisplayName" && /VELDRANE Loader/ { ours = 1 }
    $1 == "DisplayVersion" { v = $3 }
    $1 == "Publisher" { sub(/^ *Publisher +REG_SZ +/, ""); p = $0 }
    $1 == "UninstallString" { sub(/^ *UninstallString +REG_[A-Z_]+ +/, ""); u = $0 }
    END { if (ours) print v "|" p "|" u }'
}
# The icon Apps & features shows for our product: the Installer keeps it as ProductIcon.
product_icon() {
  wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { if (ours) print i; ours = 0; i = ""; next }
    $1 == "ProductName" && /VELDRANE Loader/ { ours = 1 }
    $1 == "ProductIcon" { sub(/^ *ProductIcon +REG_[A-Z_]+ +/, ""); i = $0 }
    END { if (ours) print i }'
}
system_path() { wine reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }

# --- Older, then newer: one product remains -------------------------------------------
path_before=$(system_path)
msiexec /i "$work/older/veldrane-loader-$older-x64.msi"
[ "$(products | cut -d'|' -f1)" = "$older" ] || fail "after the older .msi: $(products)"
# From a command prompt, by name alone: PATH as a new program sees it. (Checked here: on
# an upgrade Wine leaves the old entry's ";" behind, and its cmd stops searching PATH at
# an empty entry.)
restart_wineserver
out=$(wine cmd /c veldrane-flash --version </dev/null 2>&1 | tr -d '\r') || true
case "$out" in
*"veldrane-flash "*) echo "veldrane-flash found on PATH" ;;
*) fail "veldrane-flash by name: '$out'; PATH: $(wine cmd /c 'echo %PATH%' </dev/null 2>&1)" ;;
esac
msiexec /i "$msi"
entries=$(products)
[ "$(echo "$entries" | grep -c .)" = 1 ] || fail "products after the newer .msi:
$entries"
IFS='|' read -r shown_version publisher uninstall_string <<<"$entries"
[ "$shown_version" = "$version" ] || fail "Apps & features shows version '$shown_version', not $version"
[ "$publisher" = "Corvane Corp." ] || fail "Apps & features shows publisher '$publisher'"
case "$uninstall_string" in *[Mm]si[Ee]xec.exe*/[Xx]*) ;; *) fail "uninstall command: '$uninstall_string'" ;; esac
icon=$(product_icon)
if [ -z "$icon" ] || ! cmp -s "$(winepath -u "$icon")" "$ico"; then fail "Apps & features icon: '$icon'"; fi
echo "Apps & features: $entries"
# The older one again: refused, the newer stays.
if timeout 120 wine msiexec /i "$(winepath -w "$work/older/veldrane-loader-$older-x64.msi")" /qn </dev/null >/dev/null 2>&1; then
  fail "the older .msi installed over the newer"
fi
[ "$(products)" = "$entries" ] || fail "after the refused downgrade: $(products)"

# --- The installed program folder ---------------------------------------------------
installed=$(cd "$WINEPREFIX/drive_c/Program Files" && find "VELDRANE Loader" | sort)
expected=$(printf '%s\n' "$layout" | sed 's|/$||' | sort)
[ "$installed" = "$expected" ] || fail "installed layout:
$installed"
[ "$(shortcuts_present)" = 1 ] || fail "$(shortcuts_present) Start-menu shortcuts, not 1"
grep -q 'veldrane-loader\.exe' "${shortcuts[@]}" 2>/dev/null || fail "the shortcut does not name veldrane-loader.exe"
case "$(system_path)" in *'C:\Program Files\VELDRANE Loader\'*) ;; *) fail "PATH has no program folder: $(system_path)" ;; esac

flash_exe='C:\Program Files\VELDRANE Loader\veldrane-flash.exe'
out=$(wine "$flash_exe" --version </dev/null 2>&1 | tr -d '\r') || fail "installed veldrane-flash.exe --version failed"
case "$out" in *"$version"*) echo "installed veldrane-flash.exe --version: $out" ;; *) fail "--version said: $out" ;; esac
# The example the package ships, so a new user can try check at once.
out=$(wine "$flash_exe" check 'C:\Program Files\VELDRANE Loader\Examples\demo.vfp' </dev/null 2>&1 | tr -d '\r') ||
  fail "check on the shipped example failed: $out"
cmp -s "$WINEPREFIX/drive_c/Program Files/VELDRANE Loader/Examples/demo.vfp" "$package" ||
  fail "the shipped example is not the sample package"
grep -q 'VELDRANE' <<<"$out" || fail "check printed: $out"

# The installed wizard, as the shortcut starts it: its first page.
wine start /d 'C:\Program Files\VELDRANE Loader' /wait 'C:\Program Files\VELDRANE Loader\veldrane-loader.exe' \
  </dev/null >"$work/loader.out" 2>&1 &
loader_pid=$!
frame=
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  frame=$(xdotool search --onlyvisible --name '^Corvane VELDRANE Firmware Loader$' 2>/dev/null | head -1) || true
  [ -n "$frame" ] && break
  sleep 0.1
done
if [ -n "$frame" ]; then
  sleep 1
  import -window root "$shots/installed-wizard.png"
  echo "installed wizard shown; screenshot in $shots/installed-wizard.png"
else
  import -window root "$shots/no-wizard.png"
  fail "the installed wizard showed no window"
fi
# Ended like the machine would end it; the uninstall must not find it running.
restart_wineserver
wait "$loader_pid" 2>/dev/null || true
loader_pid=

# --- A package opened from Explorer: the installed wizard, given the package -----------
classes_value() { wine reg query "HKCR\\$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
[ "$(classes_value .vfp)" = VELDRANE.FirmwarePackage ] || fail ".vfp is associated with '$(classes_value .vfp)'"
open_command=$(classes_value 'VELDRANE.FirmwarePackage\shell\open\command')
[ "$open_command" = '"C:\Program Files\VELDRANE Loader\veldrane-loader.exe" "%1"' ] ||
  fail "a package opens with: $open_command"
downloads="$WINEPREFIX/drive_c/users/Public/Downloads"
mkdir -p "$downloads" && cp "$package" "$downloads/Firmware.vfp"
# start opens a file as Explorer's double-click does (ShellExecuteEx with the "open" verb).
wine start 'C:\users\Public\Downloads\Firmware.vfp' </dev/null >>"$work/loader.out" 2>&1
wait_window 'Corvane VELDRANE Firmware Loader' 60 >/dev/null || fail "opening a package showed no wizard"
opened=$(ps -eo args | grep -F 'VELDRANE Loader\veldrane-loader.exe' | grep -v -e grep -e installer_under_wine | head -1) || true
case "$opened" in *'Firmware.vfp'*) echo "opened from Explorer: $opened" ;; *) fail "the wizard was started as: '$opened'" ;; esac
restart_wineserver

# --- Uninstall: nothing of ours is left -----------------------------------------------
msiexec /x "$msi"
[ ! -e "$folder" ] || fail "the program folder is left: $(find "$folder")"
[ "$(shortcuts_present)" = 0 ] || fail "the shortcut is left"
[ -z "$(products)" ] || fail "an Apps & features entry is left: $(products)"
[ -z "$(product_icon)" ] || fail "the Installer still knows the product"
[ -z "$(classes_value .vfp)" ] && [ -z "$(classes_value 'VELDRANE.FirmwarePackage\shell\open\command')" ] ||
  fail "the package type is left: $(classes_value .vfp)"
[ ! -e "$(winepath -u "$icon" 2>/dev/null)" ] || fail "the product's icon is left: $icon"
# Wine takes the entry out but leaves its separator (";;" after an upgrade, too).
case "$(system_path)" in *VELDRANE*) fail "PATH after uninstall: $(system_path) (before: $path_before)" ;; esac
[ -s "$work/loader.out" ] && { echo "wizard's messages:"; cat "$work/loader.out"; }
exit "$failed"
