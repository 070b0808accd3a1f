#!/usr/bin/env bash
# The whole wizard with the real programs: scripts/try-wizard.sh's machine (the simulated
# printer as the bridge's printer), xdotool clicks Next, Next, Program; then the printer's
# flash must hold the package's image and Status.log must be, line for line, the log the
# command line writes for the same run. Pictures go to SCREENSHOT_DIR.
#   wizard_e2e.sh BUILD_DIR GRAB_WINDOW SCREENSHOT_DIR
set -euo pipefail
build=$(cd "$1" && pwd) grab=$2 shots=$3
cd "$(dirname "$0")/../.."
mkdir -p "$shots"
folder=$(mktemp -d /tmp/veldrane-e2e.XXXXXX)
source tests/ui/wizard_on_x.sh
package=$folder/e2e.vfp
write_test_package "$package" "End-to-end test package"
try=
sim2=
cleanup() {
  [ -z "$try" ] || kill "$try" 2>/dev/null || true
  [ -z "$sim2" ] || kill "$sim2" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT
fail() { echo "wizard_e2e: $*" >&2; cat "$folder/try.out" >&2 || true; exit 1; }

start_try_wizard "$build" "$folder" "$package" || fail "no window captioned '$wizard_caption'"
next=("$(px 314 37)" "$(py 260 11)")
exit_=("$(px 372 37)" "$(py 260 11)")
program=("$(px 19 56)" "$(py 223 11)")

click "${next[@]}"
click "${next[@]}"
"$grab" "$window" "$shots/e2e_program_page.png" || true
click "${program[@]}"
notice=$(timeout 10 xdotool search --sync --onlyvisible --name '^Updating Firmware\.\.\.$' | head -n1)
[ -n "$notice" ] || fail "no notice during the run"
sleep 1.5  # into the write phase
"$grab" "$window" "$shots/e2e_program_page_mid_run.png"
"$grab" "$notice" "$shots/e2e_notice_mid_run.png"
box=$(timeout 60 xdotool search --sync --onlyvisible --name '^Success$' | head -n1)
[ -n "$box" ] || fail "no success box"
sleep 0.3
"$grab" "$box" "$shots/e2e_success_box.png"
xdotool search --onlyvisible --name '^Updating Firmware\.\.\.$' >/dev/null && fail "the notice is still up"
# OK sits in the box's lower-right corner.
eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
xdotool mousemove --sync "$((BOX_X + BOX_WIDTH - 50))" "$((BOX_Y + BOX_HEIGHT - 22))" click 1
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Success$' >/dev/null || break
  sleep 0.1
done
click "${exit_[@]}"
for _ in $(seq 100); do kill -0 "$try" 2>/dev/null || break; sleep 0.1; done
wait "$try" || fail "try-wizard.sh ended with $?"
grep -q "flash holds the package's image" "$folder/try.out" || fail "the flash does not hold the image"

# The command line's log of the same run, in the same folder, must be the wizard's.
cp "$folder/Status.log" "$folder/wizard.log"
"$build/tools/target-sim/veldrane-target-sim" >"$folder/sim2.out" &
sim2=$!
for _ in $(seq 50); do [ -s "$folder/sim2.out" ] && break; sleep 0.1; done
"$build/src/cli/veldrane-flash" program --port "$(head -n1 "$folder/sim2.out")" \
  --program-folder "$folder" "$package" >/dev/null 2>&1 ||
  fail "the command line's run failed"
diff <(tr -d '\r' <"$folder/wizard.log") <(tr -d '\r' <"$folder/Status.log") ||
  fail "the wizard's Status.log differs from the command line's"
cmp -s "$folder/wizard.log" "$folder/Status.log" || fail "line ends differ"
grep -q "^1: Programming complete, please reset target"$'\r'"$" "$folder/wizard.log" ||
  fail "the wizard's log does not end in success"
echo "wizard_e2e: programmed through the wizard; Status.log $(wc -l <"$folder/wizard.log") lines as the command line's"
