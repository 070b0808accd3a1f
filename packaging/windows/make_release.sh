#!/usr/bin/env bash
# The Windows release from built programs: the .msi (wixl) and a portable .zip of the
# same program folder.
#   make_release.sh LOADER FLASH ICON VERSION OUTDIR GERMAN_MODULE
#                   [--sign PKCS12 --sign-password-file FILE [--timestamp URL]]
# Writes OUTDIR/veldrane-loader-VERSION-x64.msi and OUTDIR/veldrane-loader-VERSION-x64.zip.
# The programs are copied without their debugging information. With --sign the two
# programs, the language library and the .msi carry an Authenticode signature (SHA-256).
# SOURCE_DATE_EPOCH, when set, fixes the times in the .zip.
set -euo pipefail
usage() {
  echo "usage: make_release.sh LOADER FLASH ICON VERSION OUTDIR GERMAN_MODULE" \
       "[--sign PKCS12 --sign-password-file FILE [--timestamp URL]]" >&2
  exit 64
}
[ $# -ge 6 ] || usage
loader="$1" flash="$2" icon="$3" version="$4" out="$5" german="$6"
shift 6
pkcs12= password_file= timestamp=
while [ $# -gt 0 ]; do
  case "$1" in
  --sign) [ $# -ge 2 ] || usage; pkcs12=$2; shift 2 ;;
  --sign-password-file) [ $# -ge 2 ] || usage; password_file=$2; shift 2 ;;
  --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
  *) usage ;;
  esac
done
if [ -n "$pkcs12" ] || [ -n "$password_file" ]; then
  [ -n "$pkcs12" ] && [ -n "$password_file" ] || usage
  [ -f "$pkcs12" ] && [ -f "$password_file" ] ||
    { echo "make_release.sh: $pkcs12 or $password_file is not a file" >&2; exit 1; }
  command -v osslsigncode >/dev/null || { echo "make_release.sh: osslsigncode is missing: bash scripts/setup.sh --tests" >&2; exit 1; }
fi
here=$(cd "$(dirname "$0")" && pwd)
for f in "$loader" "$flash" "$icon" "$german"; do
  [ -f "$f" ] || { echo "make_release.sh: $f is missing: build the windows preset first" >&2; exit 1; }
done
command -v wixl >/dev/null || { echo "make_release.sh: wixl is missing: bash scripts/setup.sh --tests" >&2; exit 1; }
strip=x86_64-w64-mingw32-strip
command -v "$strip" >/dev/null || { echo "make_release.sh: $strip is missing" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder="$stage/VELDRANE Loader"
mkdir -p "$folder/Resources" "$folder/Firmware Files" "$folder/Examples" "$folder/Trusted Keys"
# A made-up package to try check with right after installing; never one for a printer.
cp "$here/../../samples/demo.vfp" "$folder/Examples/demo.vfp"
"$strip" --strip-debug -o "$folder/veldrane-loader.exe" "$loader"
"$strip" --strip-debug -o "$folder/veldrane-flash.exe" "$flash"
# The language library beside the program, where the wizard looks for it.
"$strip" --strip-debug -o "$folder/veldrane-loaderDEU.dll" "$german"

# Authenticode, SHA-256; the password is read from its file, never from the command line.
sign() {
  [ -n "$pkcs12" ] || return 0
  local args=(sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256
              -n "VELDRANE Firmware Loader" -in "$1" -out "$1.signed")
  [ -z "$timestamp" ] || args+=(-ts "$timestamp")
  osslsigncode "${args[@]}" >/dev/null || { echo "make_release.sh: signing $1 failed" >&2; rm -f "$1.signed"; exit 1; }
  mv "$1.signed" "$1"
}
for f in veldrane-loader.exe veldrane-flash.exe veldrane-loaderDEU.dll; do sign "$folder/$f"; done

name="veldrane-loader-$version-x64"
rm -f "$out/$name.msi" "$out/$name.zip"
# wixl takes the files' paths relative to the folder it runs in.
cp "$icon" "$stage/veldrane-loader.ico"
# The product and package codes follow from the version and the files (not drawn at
# random), so that the same programs give the same codes.
codes=$(cd "$stage" && python3 - "$version" <<'EOF'
import hashlib, pathlib, sys, uuid
space = uuid.UUID("35C14C1D-15E4-494D-8F64-D74B2F4110F7")
files = sorted(p for p in pathlib.Path("VELDRANE Loader").rglob("*") if p.is_file())
content = hashlib.sha256(b"".join(p.name.encode() + p.read_bytes() for p in files)).hexdigest()
print(str(uuid.uuid5(space, "product " + sys.argv[1])).upper(),
      str(uuid.uuid5(space, "package " + sys.argv[1] + " " + content)).upper())
EOF
)
read -r product_code package_code <<<"$codes"
(cd "$stage" && wixl -a x64 -D "Version=$version" -D "Stage=VELDRANE Loader" -D "Icon=veldrane-loader.ico" \
  -D "ProductCode=$product_code" -D "PackageCode=$package_code" \
  -o "$out/$name.msi" "$here/veldrane-loader.wxs")
# Rows wixl cannot write. The PATH entry of the PathEntry component: appended to the system PATH on install
# ("=" set, "*" system, "[~];" after the present value), taken out again on uninstall ("-");
# the run logs in the program folder, removed on uninstall (mode 2).
msibuild "$out/$name.msi" -q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL, \
\`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE, \
\`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)" \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) \
VALUES ('PathEntry', '=-*PATH', '[~];[INSTALLDIR]', 'PathEntry')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" \
  -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`) \
VALUES ('RemoveLog', 'FlashCommand', 'Status.log', 'INSTALLDIR', 2)" \
  -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`) \
VALUES ('RemovePortLogs', 'FlashCommand', 'Status-*.log', 'INSTALLDIR', 2)"
# wixl draws the package code (the summary's revision number) at random: ours instead.
msibuild "$out/$name.msi" -s "VELDRANE Firmware Loader $version" "Corvane Corp." "x64;1033" "{$package_code}"
sign "$out/$name.msi"
# The .zip in name order, every entry dated SOURCE_DATE_EPOCH, with fixed modes.
(cd "$stage" && python3 - "$out/$name.zip" "${SOURCE_DATE_EPOCH:-$(date +%s)}" <<'EOF'
import pathlib, sys, time, zipfile
stamp = time.gmtime(max(int(sys.argv[2]), 315532800))[:6]  # a zip cannot date before 1980
top = pathlib.Path("VELDRANE Loader")
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for path in sorted([top] + list(top.rglob("*"))):
        folder = path.is_dir()
        info = zipfile.ZipInfo(path.as_posix() + ("/" if folder else ""), stamp)
        info.create_system = 3
        info.external_attr = (0o40755 << 16 | 0x10) if folder else 0o100644 << 16
        if folder:
            archive.writestr(info, b"")
        else:
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, path.read_bytes(), compresslevel=9)
EOF
)
echo "$out/$name.msi ($(stat -c %s "$out/$name.msi") bytes)"
echo "$out/$name.zip ($(stat -c %s "$out/$name.zip") bytes)"
