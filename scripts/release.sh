#!/usr/bin/env bash
# Makes every artefact of one version into dist/ from the optimised, hardened release
# builds (presets release-deb and windows-release, never the test builds): the .deb, the
# .msi, the portable .zip, the sample package and SHA256SUMS.
#   bash scripts/release.sh [--sign PKCS12 --sign-password-file FILE [--timestamp URL]]
#                           [--package-key KEY [--package-password-file FILE]] [--out DIR]
# --sign signs both Windows programs, the language library and the .msi (Authenticode,
# SHA-256, osslsigncode); a time stamp only from a server named with --timestamp.
# --package-key signs the sample package with that minisign secret key (demo.vfp.minisig
# beside it; the key's password from --package-password-file), as a maker signs firmware.
# SOURCE_DATE_EPOCH is the last commit's time (unless set), so two builds of one commit give the
# same .deb, .zip and programs.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
usage() {
  echo "usage: release.sh [--sign PKCS12 --sign-password-file FILE [--timestamp URL]]" \
       "[--package-key KEY [--package-password-file FILE]] [--out DIR]" >&2
  exit 64
}
pkcs12= password_file= timestamp= out=dist package_key= package_password=
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
  --sign) pkcs12=$(cd "$here" && realpath -- "$2") ;;
  --sign-password-file) password_file=$(cd "$here" && realpath -- "$2") ;;
  --timestamp) timestamp=$2 ;;
  --package-key) package_key=$(cd "$here" && realpath -- "$2") ;;
  --package-password-file) package_password=$(cd "$here" && realpath -- "$2") ;;
  --out) out=$(cd "$here" && realpath -m -- "$2") ;;
  *) usage ;;
  esac
  shift 2
done
sign_args=()
if [ -n "$pkcs12" ] || [ -n "$password_file" ]; then
  [ -n "$pkcs12" ] && [ -n "$password_file" ] || usage
  sign_args=(--sign "$pkcs12" --sign-password-file "$password_file")
  [ -z "$timestamp" ] || sign_args+=(--timestamp "$timestamp")
elif [ -n "$timestamp" ]; then
  usage
fi
[ -z "$package_password" ] || [ -n "$package_key" ] || usage

# The last commit's time, unless the caller fixed one (a build outside a git checkout).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}
[ -n "$SOURCE_DATE_EPOCH" ] || { echo "$(basename "$0"): not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
export SOURCE_DATE_EPOCH
jobs=$(nproc)
# What a build step wrote under another SOURCE_DATE_EPOCH (Qt's rcc dates the files in a
# bundle with it) is not rebuilt by ninja: the release folders start afresh for every
# commit (the compiler cache keeps that cheap).
for folder in build/release-deb build/windows-release; do
  if [ "$(cat "$folder/source-date-epoch" 2>/dev/null)" != "$SOURCE_DATE_EPOCH" ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    echo "$SOURCE_DATE_EPOCH" >"$folder/source-date-epoch"
  fi
done

echo "=== Linux release build (release-deb) ==="
cmake --preset release-deb >/dev/null
cmake --build --preset release-deb -j "$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-deb/CMakeCache.txt)
rm -rf build/release-deb/package
(cd build/release-deb && cpack -G DEB >/dev/null)
deb=build/release-deb/package/veldrane-loader_"$version"_amd64.deb
# Packed again by dpkg-deb: files in name order, owned by root, dated SOURCE_DATE_EPOCH
# (cpack keeps the build's times).
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -R "$deb" "$tree/root"
find "$tree/root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz -b "$tree/root" "$deb" >/dev/null

echo "=== Windows release build (windows-release) ==="
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$jobs" --target veldrane-loader veldrane-flash veldrane-loaderDEU
win=build/windows-release
rm -rf "$win/release"
bash packaging/windows/make_release.sh "$win/src/ui/win32/veldrane-loader.exe" "$win/src/cli/veldrane-flash.exe" \
  src/ui/resources/art/154.ico "$version" "$win/release" "$win/src/ui/win32/veldrane-loaderDEU.dll" \
  "${sign_args[@]}"

rm -rf "$out"
mkdir -p "$out"
cp build/release-deb/package/veldrane-loader_"$version"_amd64.deb \
   "$win/release/veldrane-loader-$version-x64.msi" "$win/release/veldrane-loader-$version-x64.zip" "$out/"
cp samples/demo.vfp "$out/"
[ -z "$package_key" ] || bash scripts/sign-package.sh "$package_key" "$out/demo.vfp" ${package_password:+"$package_password"}
(cd "$out" && sha256sum -- *.deb *.msi *.zip demo.vfp* >SHA256SUMS)
echo "=== $out ==="
(cd "$out" && ls -l)
if [ -z "$package_key" ]; then
  echo "release.sh: UNSIGNED: the sample package carries no signature" \
       "(--package-key KEY signs it)" >&2
fi
if [ ${#sign_args[@]} -eq 0 ]; then
  echo "release.sh: UNSIGNED: the Windows programs and the .msi carry no signature" \
       "(--sign PKCS12 --sign-password-file FILE signs them)" >&2
fi
