#!/usr/bin/env bash
# The main job, on the simulated printer: check the sample firmware package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target veldrane-flash
build/release/src/cli/veldrane-flash check samples/demo.vfp
