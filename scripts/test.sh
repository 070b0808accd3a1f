#!/usr/bin/env bash
# Builds and runs the whole suite: the fuzz targets for a bounded time, then every
# test in a normal build and again under AddressSanitizer + UBSan, then the Windows
# build's suite under Wine (it uses the dev build's simulated printer), then the release:
# scripts/release.sh --sign from the release builds with a throw-away certificate, every
# artefact checked, the signed .msi under Wine and the .deb installed (check_release.sh),
# and two builds from different folders compared (check_reproducible.sh, quick form).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

jobs=$(nproc)
if [ -f fuzz/CMakeLists.txt ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
  bash fuzz/run.sh build/fuzz "${FUZZ_SECONDS:-60}"
fi
for preset in dev asan; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "=== windows build (MinGW-w64, tests under Wine) ==="
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows
echo "=== release ==="
bash scripts/check_release.sh
echo "=== reproducibility (quick form: veldrane-flash on both systems, the .zip) ==="
bash scripts/check_reproducible.sh
