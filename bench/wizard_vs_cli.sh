#!/usr/bin/env bash
# The wizard's run time over the command line's for the same 384 KiB run (goal: <= 1.01).
# Usage: bench/wizard_vs_cli.sh [build folder, default build/bench]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
QT_QPA_PLATFORM=offscreen "$build/bench/wizard_vs_cli" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
