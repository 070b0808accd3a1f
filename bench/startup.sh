#!/usr/bin/env bash
# Time from starting veldrane-loader to its visible window, with the spooler answering,
# absent and hung, on a private X server.
# Usage: bench/startup.sh [build folder, default build/bench] [runs, default 7]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${2:-7}
tests/ui/run_under_xvfb.sh "$build/bench/startup_bench" "$build/src/ui/veldrane-loader" "$runs"
