#!/usr/bin/env bash
# veldrane-loader.exe under Wine, used like a person: on its own X server, in a program
# folder with the stand-in bridge library and a package in "Firmware Files", the bridge's
# port in the registry and linked to the simulated printer's pty. xdotool clicks Next,
# Next, Program; the test waits for the outcome box, checks the printer's flash and
# compares Status.log with the one veldrane-flash.exe writes for the same run. Two wizards
# in one program folder: the second run, while the first holds Status.log, logs in the
# state folder and its box names that log. A run with a resource module in "Resources"
# meets a refused erase: box 160.
# Screenshots of every step are kept in SCREENSHOTS.
#   loader_under_wine.sh NATIVE_SIM LOADER FLASH BRIDGE_LIBRARY RESOURCE_MODULE PROBE SCREENSHOTS
#     WINDOW_PROBE
set -euo pipefail
source "$(dirname "$0")/wine_desktop.sh"
source "$(dirname "$0")/wine_sim_printer.sh"
sim="$1" loader="$2" flash="$3" bridge_library="$4" resource_module="$5" probe="$6" shots="$7"
window_probe="$8"
[ -x "$sim" ] || { echo "loader_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }
source "$(dirname "$0")/wizard_under_wine.sh"
start_wizard_test "$shots"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

shot() { import -window root "$shots/$1.png"; }
# exit_program FRAME PID: clicks Exit (again while a busy machine lets the click pass
# by) and waits up to 10 s for the program to end, then makes sure it has.
exit_program() {
  local frame="$1"
  shift
  for attempt in $(seq 100); do
    [ $((attempt % 25)) = 1 ] && click_exit "$frame"
    ended "$1" && break
    sleep 0.1
  done
  ended "$1" || { fail "Exit did not end the program"; kill "$1" 2>/dev/null || true; }
  wait "$1" 2>/dev/null || true
}


# A package of SIZE random bytes, in the sample's format.
make_package() {
  python3 - "$1" "$2" <<'EOF'
import random, sys
header = ("<REVISION>\r\nVELDRANE test firmware 1.0.0\r\n<END REVISION>\r\n"
          "<DEVICE SETUP>\r\nPrint head: test\r\n<END DEVICE SETUP>\r\n<CODE>\r\n")
rng = random.Random(17)
with open(sys.argv[1], "wb") as f:
    f.write(header.encode("ascii") + bytes(rng.randrange(256) for _ in range(int(sys.argv[2]))))
EOF
}

# A program folder on drive C:, as an installation would have it.
make_program_folder() {
  local dir="$WINEPREFIX/drive_c/$1"
  rm -rf "$dir"
  mkdir -p "$dir/Firmware Files"
  cp "$loader" "$flash" "$bridge_library" "$dir/"
  write_modules "$dir"
  cp "$work/test.vfp" "$dir/Firmware Files/"
}

# The bridge on COM5, among others.
use_bridge COM5 COM3: COM5: LPT1:

# 48 KiB on a paced line: a run of a few seconds, long enough to see the notice.
make_package "$work/test.vfp" 49152

# --- A good run in the wizard --------------------------------------------------------
make_program_folder VELDRANE
app="$WINEPREFIX/drive_c/VELDRANE"
cp "$probe" "$app/"
# With the program's manifest Wine reports its real version (here Windows 10); the
# lookup still takes the NT layout and finds COM5.
wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$(basename "$probe")" /v Version /d win10 /f >/dev/null 2>&1
probe_out=$(wine "C:\\VELDRANE\\$(basename "$probe")" --windows-version 2>/dev/null | tr -d '\r' | tr '\n' ' ')
case "$probe_out" in
"10."*" 5 ") echo "bridge lookup with the manifest: Windows $probe_out" ;;
*) fail "bridge lookup under the manifest's Windows version: $probe_out (expected 10.x and port 5)" ;;
esac

start_sim 5 --paced --dump "$work/wizard.flash.bin"
started=$(now)
wine "C:\\VELDRANE\\veldrane-loader.exe" </dev/null >"$work/loader.out" 2>&1 &
loader_pid=$!
frame=$(wait_window "$caption" 60) || { fail "no wizard window"; exit 1; }
visible=$(now)
echo "start to visible window: $(elapsed "$started" "$visible") s"
sleep 1
shot 1-port-page
click_next "$frame"
sleep 1.5
shot 2-file-page
click_next "$frame"
sleep 1
shot 3-program-page
click_program "$frame"
clicked=$(now)
wait_window "Updating Firmware..." 20 >/dev/null || fail "no notice during the run"
sleep 1
shot 4-notice-mid-run
# The run is over when the notice goes, just before the outcome box is made.
while xdotool search --onlyvisible --name '^Updating Firmware\.\.\.$' >/dev/null 2>&1; do sleep 0.02; done
wizard_run=$(elapsed "$clicked" "$(now)")
box=$(wait_window "Success" 120) || { shot 5-no-success; fail "no success box"; exit 1; }
shot 5-success-box
click_box_ok "$box"
sleep 0.5
exit_program "$frame" "$loader_pid"
loader_pid=
stop_sims

# --- The same run with veldrane-flash.exe ----------------------------------------------
make_program_folder FLASH
start_sim 5 --paced --dump "$work/flash.flash.bin"
flash_started=$(now)
timeout 120 wine "C:\\FLASH\\veldrane-flash.exe" program --port COM5: "C:\\FLASH\\Firmware Files\\test.vfp" \
  </dev/null >"$work/flash.out" 2>&1 || { fail "veldrane-flash.exe failed"; cat "$work/flash.out" >&2; }
flash_run=$(elapsed "$flash_started" "$(now)")
stop_sims
echo "run: wizard $wizard_run s (Program click to the notice gone), veldrane-flash.exe $flash_run s" \
  "(whole process), ratio $(awk -v a="$wizard_run" -v b="$flash_run" 'BEGIN { printf "%.3f", a / b }')"

cmp -s "$work/wizard.flash.bin" "$work/flash.flash.bin" || fail "the printer's flash differs between the two runs"
python3 - "$work/wizard.flash.bin" "$work/test.vfp" <<'EOF' || fail "the printer's flash does not hold the image"
import sys
flash, package = (open(p, "rb").read() for p in sys.argv[1:])
image = package[package.index(b"<CODE>\r\n") + 8:]
sys.exit(0 if flash[:len(image)] == image else 1)
EOF
sed 's|C:\\VELDRANE\\|FOLDER\\|g' "$app/Status.log" >"$work/wizard.log"
sed 's|C:\\FLASH\\|FOLDER\\|g' "$WINEPREFIX/drive_c/FLASH/Status.log" >"$work/flash.log"
if ! cmp -s "$work/wizard.log" "$work/flash.log"; then
  fail "Status.log differs from veldrane-flash.exe's"
  diff "$work/wizard.log" "$work/flash.log" | head -20 >&2 || true
fi
grep -q '^\*\*\*\*\*\* END OF CURRENT UPDATE' "$work/wizard.log" || fail "Status.log has no trailer"
echo "good run: $(wc -l <"$work/wizard.log") log lines, $(stat -c %s "$work/wizard.flash.bin") flash bytes compared"

# --- Two wizards in one program folder ----------------------------------------------
# The first one holds Status.log (from its start) and runs; the second one's run, at the
# same time, logs in the state folder and its outcome box names that log.
make_program_folder TWO
app="$WINEPREFIX/drive_c/TWO"
cp "$window_probe" "$app/"
state_log="$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")/veldrane-loader/Status.log"
rm -f "$state_log"
probe_of() { wine "C:\\TWO\\$(basename "$window_probe")" "$1" 2>/dev/null | tr -d '\r'; }
# Slow answers keep the first run going while the second wizard is walked to its run.
start_sim 3 --paced --turnaround 40 --dump "$work/first.flash.bin"
start_sim 5 --paced --dump "$work/second.flash.bin"
wine "C:\\TWO\\veldrane-loader.exe" </dev/null >"$work/first.out" 2>&1 &
first_pid=$!
first=$(wait_window "$caption" 60) || { fail "no first wizard window"; exit 1; }
sleep 1
# The first one takes COM3, by keys: Tab from Next to Exit to the port list, Home.
xdotool windowfocus "$first" 2>/dev/null || true
xdotool key --clearmodifiers --delay 300 Tab Tab Home
sleep 0.5
ports=$(probe_of "$caption" | grep '^item 1010 ' | awk '$4 == 1 { print $5 }')
[ "$ports" = COM3: ] || fail "the first wizard's port is '$ports', not COM3:"
click_next "$first"
sleep 1.5
click_next "$first"
sleep 1
click_program "$first"
for _ in $(seq 200); do grep -q "Writing block" "$app/Status.log" 2>/dev/null && break; sleep 0.05; done
grep -q "Writing block" "$app/Status.log" 2>/dev/null || fail "the first wizard's run did not start writing"
# The second wizard, on top of the first (a window over it hides it from the clicks): the
# bridge's port, Next, Next, Program.
wine "C:\\TWO\\veldrane-loader.exe" </dev/null >"$work/second.out" 2>&1 &
loader_pid=$!
second=
for _ in $(seq 600); do
  second=$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | grep -vx "$first" | head -1) && [ -n "$second" ] && break
  sleep 0.1
done
[ -n "$second" ] || { fail "no second wizard window"; exit 1; }
sleep 1
click_next "$second"
sleep 1.5
click_next "$second"
sleep 1
click_program "$second"
box=$(wait_window "Success" 60) || { shot 7-no-second-success; fail "no success box for the second wizard"; exit 1; }
sleep 0.5
shot 7-second-wizard-success
text=$(probe_of Success | tr '\n' ' ')
grep -q "Writing block" "$app/Status.log" && ! grep -q 'END OF CURRENT UPDATE' "$app/Status.log" ||
  fail "the first wizard's run was over before the second one's box: the test shows nothing"
want="Status.log in the program folder is in use by another program; the log is C:\\users\\$(id -un)\\AppData\\Local\\veldrane-loader\\Status.log"
[[ "$text" == *"$want"* ]] || fail "the second wizard's box says: $text"
echo "second wizard's box: $(sed 's/.* Static [0-9a-f]* [01] [0-9]* [0-9]* //' <<<"$text")"
click_box_ok "$box"
sleep 0.5
exit_program "$second" "$loader_pid"
loader_pid=$first_pid
box=$(wait_window "Success" 120) || { shot 8-no-first-success; fail "no success box for the first wizard"; exit 1; }
shot 8-first-wizard-success
click_box_ok "$box"
sleep 0.5
exit_program "$first" "$loader_pid"
loader_pid=
stop_sims
# Each log holds its own run, whole, once: the same lines, as both printers got the same.
for log in "$app/Status.log" "$state_log"; do
  [ "$(grep -c '^\*\*\*\*\*\* END OF CURRENT UPDATE' "$log" 2>/dev/null)" = 1 ] || fail "$log does not hold one whole run"
done
cmp -s "$app/Status.log" "$state_log" || fail "the two wizards' logs differ"
cmp -s "$work/first.flash.bin" "$work/second.flash.bin" || fail "the two printers' flash differs"
[ "$failed" = 1 ] || echo "two wizards: the program folder's Status.log and the state folder's, $(grep -c '' "$state_log") lines each"

# --- A refused erase, with a resource module in "Resources" ----------------------------
# The program folder's name lies outside the prefix's code page (1252): the folder walk,
# the resource module, the module files and the log must all find it.
make_program_folder "Тест"
app="$WINEPREFIX/drive_c/Тест"
mkdir -p "$app/Resources"
cp "$resource_module" "$app/Resources/"
start_sim 5 --fault error@erase,at=2,code=51
LC_ALL=C.UTF-8 wine "C:\\Тест\\veldrane-loader.exe" </dev/null >>"$work/loader.out" 2>&1 &
loader_pid=$!
# The caption comes from the resource module: the Resources rule holds.
frame=$(wait_window "VELDRANE Loader from Resources" 60) || { shot 6-no-window; fail "no window with the resource module's caption"; exit 1; }
sleep 1
click_next "$frame"
sleep 1.5
shot 6-file-page-outside-the-code-page
click_next "$frame"
sleep 1
click_program "$frame"
box=$(wait_window "Error" 60) || { shot 6-no-error-box; fail "no error box for the refused erase"; exit 1; }
sleep 0.5
shot 6-error-box
click_box_ok "$box"
sleep 0.5
exit_program "$frame" "$loader_pid"
loader_pid=
stop_sims
grep -q '^\*\*\*\*\*\* END OF CURRENT UPDATE' "$app/Status.log" || fail "no Status.log for the failed run"
grep -qF 'C:\Тест\Gen' "$app/Status.log" || fail "Status.log does not name the module files by their path"
echo "failed run: $(grep -c '' "$app/Status.log") log lines; screenshots in $shots"
[ -s "$work/loader.out" ] && { echo "program's messages:"; cat "$work/loader.out"; }

exit "$failed"
