#!/usr/bin/env bash
# Long words without spaces (the simulator's block map, a fault's syntax) may break after
# their commas and brackets, and lines are set ragged-right: groff could neither break nor
# justify those lines otherwise, and says so.
# Usage: man_breaks.sh PAGE
set -euo pipefail
sed -i -e "/^[.']/!s/\([,[]\)/\1\\\\:/g" -e '/^\.TH /a .ad l' "$1"
