#!/usr/bin/env bash
# veldrane-flash.exe under Wine with a trusted key: the program folder, its Trusted Keys and
# the package lie in a folder whose name is outside the ANSI code page. check names the
# signer; program writes a package signed by the trusted key and refuses a changed one
# before the simulated printer hears anything.
#   signed_package_under_wine.sh NATIVE_SIM WINDOWS_FLASH MINISIGN PACKAGE
set -euo pipefail
source "$(dirname "$0")/wine_sim_printer.sh"
sim="$1" windows_flash="$2" minisign="$3" package="$4"
[ -x "$sim" ] || { echo "signed_package_under_wine.sh: $sim is missing: build the dev preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'stop_sims; rm -rf "$work"' EXIT
folder="$work/Прошивка 固件 ørsted"
mkdir -p "$folder/Trusted Keys"
write_modules "$folder"
"$minisign" -G -W -p "$work/maker.pub" -s "$work/maker.key" >/dev/null
cp "$work/maker.pub" "$folder/Trusted Keys/"
key_id=$(sed -n 's/^untrusted comment: minisign public key //p' "$work/maker.pub")
cp "$package" "$folder/firmware.vfp"
"$minisign" -S -s "$work/maker.key" -m "$folder/firmware.vfp" -t "device=2329 revision=wine" >/dev/null

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
# What a printer nobody programmed holds.
start_sim 6 --dump "$work/untouched.bin"
stop_sims
flash() { wine "$windows_flash" "$@" 2>"$work/err" | tr -d '\r'; }

out=$(flash check --program-folder "Z:$folder" "Z:$folder/firmware.vfp") || fail "check refused the signed package: $(cat "$work/err")"
grep -qx "Signature: verified, key $key_id" <<<"$out" || fail "check does not name the signer: $out"
grep -qx "Trusted comment: device=2329 revision=wine" <<<"$out" || fail "check does not show the trusted comment: $out"

start_sim 6 --dump "$work/flash.bin"
out=$(flash program --json --port COM6: --program-folder "Z:$folder" "Z:$folder/firmware.vfp") ||
  fail "program failed: $(cat "$work/err")"
stop_sims
tail -n 1 <<<"$out" | grep -q "\"signature\":{\"status\":\"verified\",\"keyId\":\"$key_id\"" ||
  fail "program's last object lacks the verified signature: $(tail -n 1 <<<"$out")"
cmp -s "$work/flash.bin" "$work/untouched.bin" && fail "the signed package was not written"

# One byte changed after signing: refused (exit 2) before the port is opened.
printf 'X' | dd of="$folder/firmware.vfp" bs=1 seek=200 conv=notrunc status=none
printf 'old\r\n' >"$folder/Status.log"
start_sim 6 --dump "$work/refused.bin"
status=0
flash program --port COM6: --program-folder "Z:$folder" "Z:$folder/firmware.vfp" >/dev/null || status=$?
stop_sims
[ "$status" = 2 ] || fail "a changed package: exit $status, expected 2"
grep -q "it was changed after it was signed" "$work/err" || fail "a changed package: $(cat "$work/err")"
[ "$(cat "$folder/Status.log")" = $'old\r' ] || fail "the refused run touched Status.log"
cmp -s "$work/refused.bin" "$work/untouched.bin" || fail "the refused package reached the printer"

[ "$failed" = 0 ] && echo "signed packages under Wine: check and program from $folder"
exit "$failed"
