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

ports_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Ports'

# start_wizard_test SHOTS [WIDTHxHEIGHT]: a work folder, SHOTS emptied and the desktop
# opened (of that size); all undone when the test ends.
start_wizard_test() {
  work=$(mktemp -d)
  rm -rf "$1" && mkdir -p "$1"
  trap finish_wizard_test EXIT
  open_desktop "${2:-}"
  # The display has no window manager: Wine's X11 driver, expecting one, would wait 2 s
  # for it to acknowledge each top-level window hidden (the notice at the end of a run).
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

# The printer's USB bridge as the stand-in library reports it.
describe_bridge() {
  printf '10c4\tea60\tab 12\tCorvane Corp. Dunvarre / Veldrane USB\n' >"$work/bridges.txt"
  export VELDRANE_BRIDGE_DEVICES="Z:$work/bridges.txt"
}

# set_ports PORT...: the ports the system lists (COM3:, LPT1:, ...), these only.
set_ports() {
  local port
  wine reg delete "$ports_key" /f >/dev/null 2>&1 || true
  for port; do wine reg add "$ports_key" /v "$port" /d "" /f >/dev/null 2>&1; done
}

# set_bridge_port COMn: the port the bridge's device entry names.
set_bridge_port() {
  wine reg add 'HKLM\SYSTEM\CurrentControlSet\Enum\USB\Vid_10c4&Pid_ea60&Mi_00\ab_12_00\Device Parameters' \
    /v PortName /d "$1" /f >/dev/null 2>&1
}

# use_bridge COMn PORT...: the bridge on COMn, among the ports PORT... the system lists.
use_bridge() {
  describe_bridge
  set_bridge_port "$1"
  shift
  set_ports "$@"
}

# click_button WINDOW DLU_X DLU_Y: the centre of a 75 x 23 button that the template puts
# at DLU_X, DLU_Y in the 429 x 281 frame; the pixels follow from the window's size and
# $dpi (96 unless set).
click_button() {
  local x y X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  x=$((X + ($2 * WIDTH + 214) / 429 + 37 * ${dpi:-96} / 96))
  y=$((Y + ($3 * HEIGHT + 140) / 281 + 11 * ${dpi:-96} / 96))
  xdotool mousemove "$x" "$y" click 1
}
click_next() { click_button "$1" 314 260; }
click_exit() { click_button "$1" 372 260; }
click_program() { click_button "$1" 19 223; }

# await_wizard_end WHAT: the wizard ends within 5 s of WHAT (a key, a click), else it is
# ended and the test fails.
await_wizard_end() {
  for _ in $(seq 50); do ended "$loader_pid" && break; sleep 0.1; done
  ended "$loader_pid" || { fail "$1 did not close the wizard"; kill "$loader_pid" 2>/dev/null || true; }
  wait "$loader_pid" 2>/dev/null || true
  loader_pid=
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
