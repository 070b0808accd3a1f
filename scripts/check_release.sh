#!/usr/bin/env bash
# The release as a maker would publish it: scripts/release.sh --sign with a throw-away
# self-signed certificate made here, then every artefact checked: present, SHA256SUMS,
# each signature (trusting only that certificate), lintian, the hardening of the Linux
# and Windows programs, one version everywhere, the signed .msi installed and removed
# under Wine, and the release .deb installed and run (scripts/check_package.sh).
# Usage: scripts/check_release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "release check: $*" >&2; exit 1; }
step() { echo "--- $* ($SECONDS s)"; }

step "throw-away signing certificate"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=VELDRANE throw-away test signer" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
head -c 24 /dev/urandom | base64 >"$work/password"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
  -passout "file:$work/password"

step "throw-away package key"
head -c 24 /dev/urandom | base64 >"$work/package-password"
printf '%s\n%s\n' "$(cat "$work/package-password")" "$(cat "$work/package-password")" |
  minisign -G -p "$work/package.pub" -s "$work/package.key" >/dev/null

step "release.sh --sign --package-key"
dist=$work/dist
bash scripts/release.sh --sign "$work/signer.p12" --sign-password-file "$work/password" \
  --package-key "$work/package.key" --package-password-file "$work/package-password" --out "$dist"
version=$(sed -n 's/^project(veldrane-loader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
deb=$dist/veldrane-loader_${version}_amd64.deb
msi=$dist/veldrane-loader-$version-x64.msi
zip=$dist/veldrane-loader-$version-x64.zip
for f in "$deb" "$msi" "$zip" "$dist/SHA256SUMS"; do [ -s "$f" ] || fail "$(basename "$f") is missing"; done
[ "$(ls "$dist" | wc -l)" = 6 ] || fail "dist holds more than the six artefacts: $(ls "$dist")"
(cd "$dist" && sha256sum -c SHA256SUMS) || fail "sha256sum -c"
minisign -V -p "$work/package.pub" -m "$dist/demo.vfp" | grep -qx 'Trusted comment: device=2329 .*' ||
  fail "minisign -V does not verify the sample package's signature"

step "signatures"
mkdir -p "$work/zip" "$work/msi" "$work/deb"
(cd "$work/zip" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall()' "$zip")
(cd "$work/msi" && msiextract "$msi" >/dev/null)
folder="$work/zip/VELDRANE Loader"
signed=("$msi" "$folder/veldrane-loader.exe" "$folder/veldrane-flash.exe" "$folder/veldrane-loaderDEU.dll")
while IFS= read -r -d '' f; do signed+=("$f"); done < <(find "$work/msi" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
[ ${#signed[@]} = 7 ] || fail "expected 3 signed files in the .msi, found $((${#signed[@]} - 4))"
for f in "${signed[@]}"; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$f" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "signature of $(basename "$f")"; }
  grep -q 'Signature verification: ok' "$work/verify.log" || fail "signature of $(basename "$f"): $(tail -3 "$work/verify.log")"
done
echo "signatures: ${#signed[@]} files verified"

step "lintian"
lintian --fail-on error,warning --display-info "$deb" | tee "$work/lintian.log" || fail "lintian"
! grep -q '^[EW]:' "$work/lintian.log" || fail "lintian reports errors or warnings"

step "hardening"
dpkg-deb -x "$deb" "$work/deb"
for p in veldrane-loader veldrane-flash veldrane-target-sim; do
  program=$work/deb/usr/lib/veldrane-loader/$p
  # Debian 12's C start files carry no IBT/SHSTK note, so no program of it gets one: the
  # control-flow protection of our own code shows as endbr64 at its function entries.
  hardening-check --nocfprotection "$program" || fail "hardening-check $p"
  [ "$(objdump -d "$program" | grep -c endbr64)" -gt 100 ] || fail "$p: no control-flow protection"
  readelf -d "$program" | grep -q 'BIND_NOW' || fail "$p is not bound at once"
  readelf -l "$program" | grep -q 'GNU_RELRO' || fail "$p has no RELRO segment"
  readelf -h "$program" | grep -q 'DYN (Position-Independent Executable' || fail "$p is no PIE"
  if readelf -S "$program" | grep -q '\.debug_'; then fail "$p carries debugging information"; fi
done
for f in veldrane-loader.exe veldrane-flash.exe veldrane-loaderDEU.dll; do
  headers=$(x86_64-w64-mingw32-objdump -p "$folder/$f")
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -q "$flag" <<<"$headers" || fail "$f lacks $flag"
  done
  # A section that is code but not read-only would be writable and executable.
  sections=$(x86_64-w64-mingw32-objdump -h "$folder/$f")
  if grep CODE <<<"$sections" | grep -qv READONLY; then fail "$f has a writable code section"; fi
  if grep -q '\.debug_' <<<"$sections"; then fail "$f carries debugging information"; fi
done
echo "hardening: ok"

step "one version everywhere"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail ".deb Version $(dpkg-deb -f "$deb" Version)"
[ "$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" {print $2}')" = "$version" ] ||
  fail ".msi ProductVersion"
for p in veldrane-loader veldrane-flash veldrane-target-sim; do
  [ "$("$work/deb/usr/lib/veldrane-loader/$p" --version)" = "$p $version" ] || fail "$p --version"
done
for exe in veldrane-loader.exe veldrane-flash.exe; do
  python3 - "$folder/$exe" "$version" <<'PY' || fail "$exe: VERSIONINFO is not $version"
import sys
data, version = open(sys.argv[1], "rb").read(), sys.argv[2]
for key in ("FileVersion", "ProductVersion"):
    needle = key.encode("utf-16-le") + b"\0\0"
    at = data.find(needle)
    if at < 0: sys.exit(1)
    at += len(needle)
    at += at % 4  # the value starts on a 32-bit boundary
    if not data[at:].startswith(version.encode("utf-16-le") + b"\0\0"): sys.exit(1)
PY
done
echo "version $version: --version, .deb, .msi, VERSIONINFO and file names agree"

step "the signed .msi under Wine"
win=build/windows-release
prefix=/tmp/veldrane-wine-release-$$
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bash tests/windows/wine_prefix.sh start "$prefix" "$PWD/$win/wine-template"
status=0
bash tests/windows/installer_under_wine.sh packaging/windows/make_release.sh \
  "$win/src/ui/win32/veldrane-loader.exe" "$win/src/cli/veldrane-flash.exe" src/ui/resources/art/154.ico \
  "$version" samples/demo.vfp "$win/screenshots-installer" "$win/src/ui/win32/veldrane-loaderDEU.dll" "$dist" ||
  status=$?
bash tests/windows/wine_prefix.sh stop "$prefix"
[ $status = 0 ] || fail "the signed .msi under Wine"

step "the release .deb installed"
bash scripts/check_package.sh "$deb"
echo "release check: ok ($SECONDS s)"
