#!/usr/bin/env bash
# Try the factory station without a line: the station runs on a machine of simulated
# printers (umockdev), and a second terminal plugs them in and out while it runs.
#
#   bash scripts/try-station.sh [STATION OPTIONS]     terminal 1: the station and its lines
#   bash scripts/try-station.sh plug N [SIMULATOR OPTIONS]
#   bash scripts/try-station.sh unplug N              terminal 2
#
# Printer N sits at USB location 1-N (/dev/ttyUSBN, serial TRY000N); locations 1-1 to 1-4
# are the fixture's slots 1 to 4, any other one is unnamed. A fault makes a printer fail:
#   bash scripts/try-station.sh plug 2 --fault error@erase,at=2,code=51
# Ctrl-C in terminal 1 stops the station (the running printers finish; twice: at once);
# then the record and the day's report are shown.
# Environment: VELDRANE_TRY_BUILD=DIR uses the programs already built in DIR (one with
#              try_station_bed); VELDRANE_TRY_FOLDER=DIR is the trial's folder (default
#              /tmp/veldrane-try-station: the record, logs and kernel modules, kept).
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${VELDRANE_TRY_FOLDER:-/tmp/veldrane-try-station}
control=$folder/control

request() {  # request WORDS...: one request to the running bed, and its answer
  [ -p "$control" ] || { echo "try-station.sh: no station is running (start one first)" >&2; exit 1; }
  local reply answer fd
  reply=$(mktemp -u "$folder/reply.XXXXXX")
  mkfifo "$reply"
  trap 'rm -f "$reply"' RETURN
  # Open for reading before asking: the bed answers only to a reader that is there.
  exec {fd}<>"$reply"
  printf '%s\t%s\n' "$*" "$reply" >"$control"
  if IFS= read -r -t 10 answer <&"$fd"; then
    echo "$answer"
  else
    echo "try-station.sh: the station's bed did not answer" >&2
  fi
  exec {fd}<&-
}

case "${1:-}" in
plug | unplug)
  request "$@"
  exit 0
  ;;
esac

bin=${VELDRANE_TRY_BUILD:-}
if [ -z "$bin" ]; then
  bash scripts/setup.sh --try
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target veldrane-flash veldrane-target-sim try_station_bed
  bin=build/release
fi
bin=$(cd "$bin" && pwd)
flash=$bin/src/cli/veldrane-flash
[ -x "$bin/tools/try-station/try_station_bed" ] ||
  { echo "try-station.sh: $bin has no try_station_bed (is libumockdev-dev installed?)" >&2; exit 1; }

mkdir -p "$folder"
[ ! -e "$control" ] || { echo "try-station.sh: a trial runs in $folder already (or left $control: remove it)" >&2; exit 1; }
mkfifo "$control"
trap 'rm -f "$control"' EXIT
# The real kernel modules belong to the printer's maker; the simulated printer takes any.
for name in Genm2329 Gene2329 Genw2329; do
  printf 'MADE-UP DEMO MODULE %s - NOT PRINTER FIRMWARE\n' "$name" >"$folder/$name.cde"
done
printf '# The trial fixture: four numbered sockets.\n1-1 = slot 1\n1-2 = slot 2\n1-3 = slot 3\n1-4 = slot 4\n' \
  >"$folder/slots.conf"
record=$folder/record.jsonl

echo "The station waits for simulated printers. In another terminal:"
echo "  bash $0 plug 1            bash $0 plug 2 --fault error@erase,at=2,code=51"
echo "  bash $0 plug 5 --paced    bash $0 unplug 1"
echo "Ctrl-C here stops the station. Record: $record; run logs: $folder/Status-*.log"
status=0
"$bin/tools/try-station/try_station_bed" "$control" "$bin/tools/target-sim/veldrane-target-sim" -- \
  "$flash" station --program-folder "$folder" --record "$record" --slots "$folder/slots.conf" \
  --station-id try-station "$@" samples/demo.vfp || status=$?

echo
echo "--- the record, $record (one JSON line per printer; the last five) ---"
tail -n 5 "$record" 2>/dev/null || echo "(none)"
if "$flash" report --help 2>/dev/null | grep -q -- --record; then
  echo "--- veldrane-flash report --record $record ---"
  "$flash" report --record "$record" || true
else
  echo "(this build has no report command yet)"
fi
exit "$status"
