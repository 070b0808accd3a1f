#!/usr/bin/env bash
# The release's package signing (scripts/sign-package.sh, which release.sh --package-key
# runs) with a password-protected key, checked by minisign -V and by veldrane-flash check.
#   release_signature_test.sh MINISIGN VELDRANE_FLASH PACKAGE
set -euo pipefail
minisign="$1" flash="$2" package="$3"
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'release password\n' >"$work/password"
printf 'release password\nrelease password\n' | "$minisign" -G -p "$work/maker.pub" -s "$work/maker.key" >/dev/null
cp "$package" "$work/demo.vfp"
bash "$here/scripts/sign-package.sh" "$work/maker.key" "$work/demo.vfp" "$work/password" >/dev/null
said=$("$minisign" -V -p "$work/maker.pub" -m "$work/demo.vfp")
grep -qx 'Trusted comment: device=2329 revision=VELDRANE_demo_firmware_1.0.0_(sample,_not_for_real_printers) file=demo.vfp' <<<"$said" ||
  { echo "FAIL: minisign -V said: $said" >&2; exit 1; }
mkdir -p "$work/program/Trusted Keys"
cp "$work/maker.pub" "$work/program/Trusted Keys/"
"$flash" check --program-folder "$work/program" "$work/demo.vfp" | grep -q '^Signature: verified, key ' ||
  { echo "FAIL: veldrane-flash check does not verify the release's signature" >&2; exit 1; }
echo "the release's package signature verifies with minisign -V and veldrane-flash check"
