#!/usr/bin/env bash
# The man pages a factory PC without a network reads: veldrane-flash(1) answers what a
# script and a line engineer need (exit status, JSON, interruptions, the station's record
# and stop rules), and veldrane-target-sim(1) lists its fault kinds one per line.
# Usage: man_pages_test.sh MAN_DIR SIMULATOR
set -euo pipefail
pages=$1 sim=$2
fail() { echo "man pages: $*" >&2; exit 1; }
render() { zcat "$pages/$1.1.gz" | groff -man -Tutf8 -rLL=80n -P-cbou 2>/dev/null; }

flash=$(render veldrane-flash)
for section in "EXIT STATUS" "JSON OUTPUT" "INTERRUPTIONS" "STATION RECORD" "STOPPING THE STATION"; do
  grep -qx "$section" <<<"$flash" || fail "veldrane-flash(1) has no $section section"
done

# The kinds as the simulator's help names them, each at the start of a line of the page.
kinds=$("$sim" --help | sed -n '/^Fault kinds/,/^$/s/^  \([a-z]\+\) .*/\1/p')
[ -n "$kinds" ] || fail "the simulator's help lists no fault kinds"
simulator=$(render veldrane-target-sim)
for kind in $kinds; do
  grep -qE "^ +$kind( |$)" <<<"$simulator" || fail "veldrane-target-sim(1) does not list '$kind' on a line of its own"
done
echo "man pages: ok ($(wc -w <<<"$kinds") fault kinds)"
