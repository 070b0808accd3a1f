# The start and end every test of the wizard under Wine shares; sourced after
# wine_desktop.sh (and wine_sim_printer.sh where the test has printers). The test sets
# loader_pid to the wizard it starts and may define more_cleanup for what it adds.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
: "${WINEPREFIX:?the wine fixture sets WINEPREFIX}"

caption="Corvane VELDRANE Firmware Loader"
loader_pid=
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
added_drives=()

# start_wizard_test SHOTS [WIDTHxHEIGHT]: a work folder, SHOTS emptied and the desktop
# opened (of that size); all undone when the test ends.
start_wizard_test() {
  work=$(mktemp -d)
  rm -rf "$1" && mkdir -p "$1"
  trap finish_wizard_test EXIT
  open_desktop "${2:-}"
}

# add_drive LETTER FOLDER [TYPE]: drive LETTER: of the prefix shows FOLDER (a missing
# one: a drive without a medium), of TYPE (cdrom, ...) when given; removed at the end.
add_drive() {
  ln -sfn "$2" "$WINEPREFIX/dosdevices/$1:"
  [ -z "${3:-}" ] || wine reg add 'HKLM\Software\Wine\Drives' /v "$1:" /d "$3" /f >/dev/null 2>&1
  added_drives+=("$1")
}

remove_drives() {
  local letter
  for letter in "${added_drives[@]}"; do
    wine reg delete 'HKLM\Software\Wine\Drives' /v "$letter:" /f >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/dosdevices/$letter:"
  done
  added_drives=()
}

finish_wizard_test() {
  ! declare -F more_cleanup >/dev/null || more_cleanup
  ! declare -F stop_sims >/dev/null || stop_sims
  [ -z "$loader_pid" ] || kill "$loader_pid" 2>/dev/null || true
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  remove_drives
  close_desktop
  rm -rf "$work"
}
