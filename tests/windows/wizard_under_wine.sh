# The start and end every test of the wizard under Wine shares; sourced after
# wine_desktop.sh (and wine_sim_printer.sh where the test has printers). The test sets
# loader_pid to the wizard it starts and may define more_cleanup for what it adds.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
: "${WINEPREFIX:?the wine fixture sets WINEPREFIX}"

caption="Corvane VELDRANE Firmware Loader"
loader_pid=
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# A work folder, SHOTS emptied and the desktop opened; all undone when the test ends.
start_wizard_test() {
  work=$(mktemp -d)
  rm -rf "$1" && mkdir -p "$1"
  trap finish_wizard_test EXIT
  open_desktop
}

finish_wizard_test() {
  ! declare -F more_cleanup >/dev/null || more_cleanup
  ! declare -F stop_sims >/dev/null || stop_sims
  [ -z "$loader_pid" ] || kill "$loader_pid" 2>/dev/null || true
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  close_desktop
  rm -rf "$work"
}
