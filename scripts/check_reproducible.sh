#!/usr/bin/env bash
# Two builds of one commit, in different folders at different times, must give the
# same bytes. The quick form (the test command's) builds veldrane-flash and
# veldrane-flash.exe again in a clone elsewhere, without the compiler cache, and
# compares them with this checkout's release builds, then makes the .zip (and .msi) twice
# from the same programs a little apart. --full makes the whole release in the clone and
# compares every artefact and every program in it with a release made here.
# Usage: scripts/check_reproducible.sh [--full]   (after scripts/release.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
full=false
[ "${1:-}" != --full ] || full=true
work=$(mktemp -d /tmp/veldrane-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "reproducibility: $*" >&2; exit 1; }
# The last commit's time, unless the caller fixed one (a build outside a git checkout).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
[ -n "$SOURCE_DATE_EPOCH" ] || { echo "$(basename "$0"): not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
export SOURCE_DATE_EPOCH
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "reproducibility: the checkout has uncommitted changes; the clone builds the last commit" >&2
git clone -q --shared . "$work/src"
version=$(sed -n 's/^project(veldrane-loader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
differs=0
compare() {  # NAME FILE-HERE FILE-THERE
  if cmp -s "$2" "$3"; then echo "same:    $1"; else echo "DIFFERS: $1"; differs=1; fi
}

if $full; then
  bash scripts/release.sh --out "$work/here" >/dev/null 2>&1 || fail "release.sh here"
  (cd "$work/src" && CCACHE_DISABLE=1 bash scripts/release.sh --out "$work/there" >/dev/null 2>&1) ||
    fail "release.sh in the clone"
  for f in "veldrane-loader_${version}_amd64.deb" "veldrane-loader-$version-x64.zip"; do
    compare "$f" "$work/here/$f" "$work/there/$f"
  done
  for side in here there; do
    mkdir -p "$work/$side-deb" "$work/$side-zip"
    dpkg-deb -x "$work/$side/veldrane-loader_${version}_amd64.deb" "$work/$side-deb"
    (cd "$work/$side-zip" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall()' \
      "$work/$side/veldrane-loader-$version-x64.zip")
  done
  for p in veldrane-loader veldrane-flash veldrane-target-sim veldrane-loaderDEU.rcc; do
    compare "$p" "$work/here-deb/usr/lib/veldrane-loader/$p" "$work/there-deb/usr/lib/veldrane-loader/$p"
  done
  for p in veldrane-loader.exe veldrane-flash.exe veldrane-loaderDEU.dll; do
    compare "$p" "$work/here-zip/VELDRANE Loader/$p" "$work/there-zip/VELDRANE Loader/$p"
  done
  msi=veldrane-loader-$version-x64.msi
  cmp -s "$work/here/$msi" "$work/there/$msi" && echo "same:    $msi" ||
    echo "differs: $msi ($(cmp -l "$work/here/$msi" "$work/there/$msi" | wc -l) bytes; summary information:" \
         "$(diff <(msiinfo suminfo "$work/here/$msi") <(msiinfo suminfo "$work/there/$msi") | grep '^>' | tr '\n' ' '))"
else
  # Both programs, built again elsewhere from scratch.
  (cd "$work/src" && cmake --preset release-deb >/dev/null &&
    CCACHE_DISABLE=1 cmake --build --preset release-deb -j "$(nproc)" --target veldrane-flash >/dev/null) ||
    fail "the Linux build in the clone"
  (cd "$work/src" && cmake --preset windows-release >/dev/null &&
    CCACHE_DISABLE=1 cmake --build --preset windows-release -j "$(nproc)" --target veldrane-flash >/dev/null) ||
    fail "the Windows build in the clone"
  compare veldrane-flash build/release-deb/src/cli/veldrane-flash "$work/src/build/release-deb/src/cli/veldrane-flash"
  compare veldrane-flash.exe build/windows-release/src/cli/veldrane-flash.exe \
    "$work/src/build/windows-release/src/cli/veldrane-flash.exe"
  # The .zip and .msi made twice from the same programs, a few seconds apart.
  win=build/windows-release
  for side in one two; do
    bash packaging/windows/make_release.sh "$win/src/ui/win32/veldrane-loader.exe" "$win/src/cli/veldrane-flash.exe" \
      src/ui/resources/art/154.ico "$version" "$work/$side" "$win/src/ui/win32/veldrane-loaderDEU.dll" >/dev/null
    sleep 2
  done
  compare "veldrane-loader-$version-x64.zip" "$work/one/veldrane-loader-$version-x64.zip" "$work/two/veldrane-loader-$version-x64.zip"
  msi=veldrane-loader-$version-x64.msi
  cmp -s "$work/one/$msi" "$work/two/$msi" && echo "same:    $msi" ||
    echo "differs: $msi (not required: $(cmp -l "$work/one/$msi" "$work/two/$msi" | wc -l) bytes)"
fi
[ $differs = 0 ] || fail "two builds differ"
echo "reproducibility: ok"
